#pragma once
// The column changes of the general answers: the data module's general mapper
// (TDMTv::XmlToDs) maps them with these rules, and so does every program that
// maps an answer as the workstation does (velaris-cli map).
#include "document/XmlToDsItem.h"

namespace velaris {

// By source slot: sums of the payment answers as F, payment codes, INNs, KPPs,
// registration and contract numbers as text of 100 characters, and every short
// text column of a search result widened to 100.
const TFieldRules &GeneralAnswerFieldRules();

} // namespace velaris
