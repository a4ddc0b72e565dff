#pragma once
// TFrmEditSpec: the record window of a specification or a transport document:
// a number and a date, "Сохранить" and "Отмена". The caller sets the title,
// the bold heading over the fields and the number's label.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace velaris::gui {

class TDateEdit;

class TFrmEditSpec : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmEditSpec(QWidget *parent = nullptr);

    QLabel *NumberLabel() const { return m_numberLabel; }
    // The heading of the title panel (hidden while empty).
    void setHeading(const QString &text);
    QLineEdit *EdNumSpec() const { return m_number; }
    TDateEdit *EdDate() const { return m_date; }
    void setValues(const QString &number, const QString &date);

public Q_SLOTS:
    // "Сохранить": a number, a date and a valid date are required; closes with OK.
    void save();

private:
    QLabel *m_heading;
    QLabel *m_numberLabel;
    QLineEdit *m_number;
    TDateEdit *m_date;
};

} // namespace velaris::gui
