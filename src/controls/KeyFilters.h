#pragma once
// Key filters of numeric, date and code inputs: keys the rule refuses never reach the control.
#include <QChar>
#include <QObject>

class QWidget;

namespace velaris::gui {

enum class TKeyFilterKind { Number, Date, Digits };

// Whether the key may reach the control (the data module's filter routines).
bool KeyFilterNumber(QWidget *control, QChar key);
bool KeyFilterDate(QWidget *control, QChar key);
bool KeyFilterDigits(QWidget *control, QChar key);

// Installs the filter on a control; it lives as long as the control.
void installKeyFilter(QWidget *control, TKeyFilterKind kind);

class TKeyFilter : public QObject
{
    Q_OBJECT
public:
    TKeyFilter(TKeyFilterKind kind, QObject *parent) : QObject(parent), m_kind(kind) {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TKeyFilterKind m_kind;
};

} // namespace velaris::gui
