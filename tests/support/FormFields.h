#pragma once
// Reading and typing the named fields of a real window, and a box's text as
// the user reads it: what the GUI tests of the declaration windows share.
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

// A message as its box shows it (line breaks of every kind become one).
inline QString shown(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The text of the line edit of that object name, or "<нет поля>" without one.
inline QString text(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(QLatin1String(name));
    return e ? e->text() : QStringLiteral("<нет поля>");
}

// Types into the line edit of that object name; fails the test without one.
inline void setText(QWidget *w, const char *name, const QString &value)
{
    auto *e = w->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY2(e, name);
    e->setText(value);
}
