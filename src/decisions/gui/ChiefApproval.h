#pragma once
// The chief's approval of a declaration the inspector accepted ("2" -> "4"):
// on paper with the date the chief signed it, otherwise with the chief's two
// signatures. Shared by the declaration window and the main list.
#include <QString>

#include <functional>

class QWidget;

namespace velaris {
class TDMTv;
class TServiceClient;
}

namespace velaris::gui {

class TAcceptDateBoss;

struct TChiefApproval {
    TDMTv &dm;
    TServiceClient &service;
    TAcceptDateBoss &dateWindow;
    // "Сформировать уведомление плательщику?" after an approval on paper
    // opens it; not asked when none is given.
    std::function<void(const QString &declarationId)> openNotification;

    // The question, the date or the signatures, acceptDocument and its
    // messages; true when the declaration is approved.
    bool Approve(const QString &declarationId, const QString &presentType);
};

} // namespace velaris::gui
