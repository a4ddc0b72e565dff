#pragma once
// The two tool bars of the declaration window, the inspector's and the
// payer's: square buttons named as the enabling rules name them, placed left
// to right by their tags with the close button last.
#include <QObject>

#include <functional>

class QPushButton;
class QWidget;

namespace velaris::gui {

class TDeclarationToolbars : public QObject
{
    Q_OBJECT
public:
    // Both bars are made as children of window; close is what "Закрыть" calls.
    TDeclarationToolbars(QWidget *window, const std::function<void()> &close);

    QWidget *Inspector() const { return m_inspector; }
    QWidget *Payer() const { return m_payer; }
    // Shows the bar of a mode and hides the other.
    void ShowMode(bool inspector);
    // Visible buttons left to right by their tags, hidden ones out of sight.
    void Arrange();

private:
    QPushButton *toolButton(QWidget *bar, const QString &name, const QString &hint, int tag, bool dormant);

    QWidget *m_inspector = nullptr;
    QWidget *m_payer = nullptr;
};

} // namespace velaris::gui
