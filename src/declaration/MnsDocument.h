#pragma once
// The declaration's object model: a tree of objects (TMnsObject) and their
// attributes (TMnsAttribute) built from the descriptor table "descr_15", bound
// to the controls of the declaration window by name, written to and read from
// the declaration XML. Without a control host the attributes keep their values
// themselves (velaris-cli, the server, the tests of the core).
//
// The model's callers include this header; the parts are in files of their own:
//   Descriptor.h     the descriptor's records and their tag index
//   MnsAttribute.h   the attributes, their values and their children
//   MnsObject.h      the object tree
//   DeclEscape.h     the writer's escaping and the standard one
//   RefusalWriter.h  the refusal document (TDeclineInfo)
// and the reader and the writers behind TMnsObject's Load*, ToXml,
// AppendFileXml and ToDeclineXml in DeclarationReader, ServiceWriter,
// FileWriter and RefusalWriter.
#include "declaration/DeclEscape.h"
#include "declaration/Descriptor.h"
#include "declaration/MnsAttribute.h"
#include "declaration/MnsObject.h"
#include "declaration/RefusalWriter.h"
