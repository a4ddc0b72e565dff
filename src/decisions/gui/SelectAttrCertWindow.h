#pragma once
// The choice of the attribute certificate to sign under.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace velaris {

class TSelectAttrCrtForms : public QDialog
{
    Q_OBJECT
public:
    explicit TSelectAttrCrtForms(const QStringList &captions, QWidget *parent = nullptr);
    // The index chosen when "Ok" was pressed, else -1.
    int chosenIndex() const { return m_chosen; }

private:
    QComboBox *m_combo = nullptr;
    QPushButton *m_ok = nullptr;
    int m_chosen = -1;
};

// Shows the window over the captions; the index chosen with "Ok", else -1.
int SelectAttrCertWithWindow(const QStringList &captions, QWidget *parent = nullptr);

// Makes the window the chooser of every signing wrapper (called at start-up).
void installAttrCertWindow();

} // namespace velaris
