#pragma once
// TfrmUserLoginInspectionSelect: "Инспекции пользователя", the choice of one of
// the inspections a personal key belongs to.
#include <QDialog>

class QComboBox;

namespace velaris {
class TMemTable;
}

namespace velaris::gui {

class TfrmUserLoginInspectionSelect : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUserLoginInspectionSelect(QWidget *parent = nullptr);

    // Offers the codes, each shown as its row of the inspections reference
    // book when that is loaded (else as the code itself).
    void setInspections(const QStringList &codes, const TMemTable *inspections);
    // The chosen inspection's code (after "Принять").
    QString chosenCode() const;
    // The code a shown text stands for: its first three characters, "1 -" being "001".
    static QString codeOfText(const QString &text);

private:
    void accept() override;
    QComboBox *m_list;
};

} // namespace velaris::gui
