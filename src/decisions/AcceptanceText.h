#pragma once
// The texts signed at the acceptance of a declaration: the acceptance
// document (insp_accept, chief_accept) and the notification to the payer
// (insp_info, chief_info). The workstation builds them to sign, the server
// builds them again to compare with what was signed, both with these
// routines and from the same stored declaration, so that the two agree to
// the byte (docs/signed-texts.md).
//
//   const QString stored = answerOf(getSignedDeclaration, "portal");
//   const TAcceptanceFacts facts = AcceptanceFactsOf(stored);
//   QString text = InspectorAcceptanceText(facts, inspectorName, QDate::currentDate(), stored);
#include <QDate>
#include <QString>

namespace velaris {

// The values of a stored declaration that the texts carry, as the document
// holds them (dates "yyyy-MM-dd", sums as written).
struct TAcceptanceFacts {
    QString ndsSumAll, exciseSumAll;       // nds_total_sum, excise_total_sum
    QString buyerInn, buyerAddress;        // id_buyer, address_buyer
    QString documentNumber, p1RegDate;     // decl_num, decl_date
    QString p2RegNum, p2RegDate;           // mark_num, mark_date
    QString inspectorName;                 // inspector_name: the name in the mark of section 2
    QString regOrganName;                  // reg_organ_name: the tax department of the mark
};

// Where the start tag of the root element registry_document stands in a
// declaration text: [*from, *to), the closing ">" included. The facts are
// all on that tag, so a declaration of thousands of goods is not parsed whole
// to read them. False when the text has no such tag.
bool DeclarationRootTag(const QString &text, qsizetype *from, qsizetype *to);

// The facts of a declaration text (root registry_document, values as
// attributes); empty facts when it is no such text.
TAcceptanceFacts AcceptanceFactsOf(const QString &declarationText);

// Sums are written as DisplayNumber gives them (common/Numbers.h).
// A date as the signed texts write it: "yyyy-MM-dd" from "dd.MM.yyyy" or
// "yyyy-MM-dd"; anything else as it is.
QString SignedDateText(const QString &text);

// getSignedDeclaration's answer as the texts embed it.
QString SignedDeclarationPart(const QString &answer);

// Kind 1 of the inspector: <insp_accept ...>declaration</insp_accept>.
QString InspectorAcceptanceText(const TAcceptanceFacts &facts, const QString &inspectorName, const QDate &date,
                                const QString &declaration);
// Kind 2 of the inspector: <insp_info .../>, built without the server.
QString InspectorNotificationText(const TAcceptanceFacts &facts, const QString &codeInspection, const QDate &date);
// Kinds 1 and 2 of the chief: <chief_accept ...>R</chief_accept>, <chief_info ...>R</chief_info>.
QString ChiefAcceptanceText(const QDate &date, const QString &inspectorAcceptance);
QString ChiefNotificationText(const QDate &date, const QString &inspectorNotification);

} // namespace velaris
