#pragma once
// TFrmDeclAdd: one additional sheet of the declaration (a "contract" record):
// a further seller, buyer and contract with its specifications, made by the
// document model for every sheet. TAdditionalSheets adds sheets to the
// declaration window and deletes them once their "X" was agreed to.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

class QGridLayout;

namespace velaris {
class TMnsObject;
}

namespace velaris::gui {

class TSpecificationLists;

class TFrmDeclAdd : public QFrame
{
    Q_OBJECT
public:
    explicit TFrmDeclAdd(QWidget *parent = nullptr);

    // Where the sheet's fields are laid out.
    QGridLayout *fieldGrid() const { return m_grid; }
    // The sheet's contract object (the model sets it when it makes the sheet).
    TMnsObject *OwnerObject() const;
    void SetReadOnly(bool on);

Q_SIGNALS:
    // "X" was agreed to: the sheet has hidden itself and waits to be deleted.
    void deleteRequested(TFrmDeclAdd *sheet);

private:
    void deleteClicked();

    QGridLayout *m_grid = nullptr;
};

class TAdditionalSheets : public QObject
{
    Q_OBJECT
public:
    // content: the window's scroll box content, where the sheets are; root: the
    // window's model; scrollToEnd: scrolls the window to its bottom.
    TAdditionalSheets(QWidget *content, TSpecificationLists &contractLists, std::function<TMnsObject *()> root,
                      std::function<bool()> readOnly, std::function<void()> scrollToEnd);

    // A sheet the model's factory made: its list and "X" wired.
    void Adopt(TFrmDeclAdd *sheet);
    // "Добавить приложение": a sheet added at the end, its seller's kind focused.
    void AddFrameObjectA();

private:
    // Runs once the click that asked for it is over: the sheets agreed to go are deleted
    // with their contract objects, and the rest are numbered 1, 2, 3 ... again.
    void deletePending();

    QWidget *m_content;
    TSpecificationLists &m_contractLists;
    std::function<TMnsObject *()> m_root;
    std::function<bool()> m_readOnly;
    std::function<void()> m_scrollToEnd;
    QList<QPointer<TFrmDeclAdd>> m_pending;
    QTimer m_deletion;
};

} // namespace velaris::gui
