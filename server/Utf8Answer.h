#pragma once
// An answer's text written straight into the UTF-8 bytes that go out, for the
// large answers (a page of a search) that would otherwise be built as a
// string, converted and escaped a second time inside the envelope.
#include <QByteArray>
#include <QString>
#include <string_view>

namespace velaris::server {

// Every byte goes in through the appenders below, which escape as
// appendElement does (the bytes are exactly what appendElement writes,
// in UTF-8). So the text never holds "]]>" nor a control character but tab
// and line feed, and the envelope carries it in a CDATA section as it is.
class Utf8Answer
{
public:
    void reserve(qsizetype n) { m_bytes.reserve(n); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    const QByteArray &bytes() const { return m_bytes; }

    // <name> or </name>; names are plain ASCII.
    void tag(std::string_view name, bool closing);
    void element(std::string_view name, QStringView text);
    // A short ASCII value such as a number or a date; one that needs
    // escaping after all goes through element().
    void plainElement(std::string_view name, std::string_view text);

private:
    QByteArray m_bytes;
};

} // namespace velaris::server
