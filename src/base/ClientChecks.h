#pragma once
// The logic control as the workstation runs it: the payer mode's checks of
// the open declaration over the data module's tables ("logic",
// "reduced_rate_nds"), and the error list "logic_msgs", kept as an XML slot
// of that name and shown through the table of that name. The checks
// themselves are the core's (declaration/LogicChecks.h), the server runs the
// same.
//
// The list's shape, from the client checks and from the service alike:
//   <logic_msgs><logic_msg><tag/><message/><value/><is_critical/></logic_msg>...</logic_msgs>
// is_critical "1" marks a message the declaration may not be stored with.
#include "declaration/LogicChecks.h"

#include <QList>
#include <QString>

#include <pugixml.hpp>

namespace velaris {

class TDMTv;
class TLStrItem;
class TMnsObject;

// The payer mode's books: the rules of the table "logic", the reduced VAT
// rates of "reduced_rate_nds", the payer mode's currency units.
check::TCheckContext PayerCheckContext(TDMTv &dm, const QString &standardVatRate);

// The payer mode's check of the declaration (RunClientChecks): every message
// goes to its field, and with toList also to the slot "logic_msgs". A rule
// the engine cannot run is named in an error box. False when a check failed.
bool RunClientChecks(TDMTv &dm, TMnsObject &root, const QString &standardVatRate, bool toList);

// Empties the slot "logic_msgs".
void ClearLogicErrors(TDMTv &dm);
// Appends a message to the slot "logic_msgs" (made with its root element when
// needed); tag and value stay empty, is_critical is "1" for a critical one.
void AddLogicError(TDMTv &dm, const QString &text, bool critical);
// The messages of a list element (`logic_msgs` of the slot or of an answer);
// is_critical (or critical, as some answers name it) "1" is critical.
QList<check::TLogicMessage> LogicMessagesOf(const pugi::xml_node &list);
// The table "logic_msgs" with its fields ("? п/п", "Ошибка", "Значение",
// "Тег", "IsCritical"), made when missing.
TLStrItem &LogicMessagesTable(TDMTv &dm);
// ShowLogicErrors: the messages of the list element into the table
// "logic_msgs", numbered from 1; the table's item, nullptr when there is none.
TLStrItem *ShowLogicErrors(TDMTv &dm, const pugi::xml_node &list);

} // namespace velaris
