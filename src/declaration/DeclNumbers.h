#pragma once
// The text forms of the declaration's numbers, sums and dates: as typed, as
// written to XML and as shown. One routine for each rule, over UTF-16 text and
// over the Latin-1 text a value read from a file mostly is; the model, the
// grid's cells and the writers all call these.
#include <QDate>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <memory>

namespace velaris::decl {

// Room for a value's text made on the fly: on the stack, on the heap when the
// text is long. Each take gives room for a new text; what it held is lost.
template <typename Char> class TTextRoom
{
public:
    TTextRoom() = default;
    TTextRoom(const TTextRoom &) = delete;
    TTextRoom &operator=(const TTextRoom &) = delete;
    Char *take(qsizetype size)
    {
        if (size <= kLocal)
            return m_local;
        if (size > m_heapSize) {
            m_heap = std::make_unique_for_overwrite<Char[]>(size_t(size));
            m_heapSize = size;
        }
        return m_heap.get();
    }

private:
    static constexpr qsizetype kLocal = 64;
    Char m_local[kLocal];
    std::unique_ptr<Char[]> m_heap;
    qsizetype m_heapSize = 0;
};

// The steps a number's text takes, in this order.
enum TNumberStep : unsigned {
    // Blanks and no-break spaces removed, "," made "." (1 234,5 -> 1234.5): any text.
    nsPlain = 1,
    // A decimal text without trailing zeros of the fraction and with at least
    // one fraction digit (12.50 -> 12.5, 12 -> 12.0); other texts unchanged.
    nsNormalise = 2,
    // The whole part of a decimal text grouped in threes with blanks
    // (1234.5 -> 1 234.5); other texts unchanged.
    nsGroup = 4,
};
// A sum as written to XML, and as shown.
inline constexpr unsigned kMoneyXml = nsPlain | nsNormalise;
inline constexpr unsigned kMoneyShown = nsPlain | nsNormalise | nsGroup;

// text through the steps: text itself when they change nothing, else a view of
// room (text must not be a view of it).
QStringView NumberView(QStringView text, unsigned steps, TTextRoom<char16_t> &room);
QLatin1StringView NumberView(QLatin1StringView text, unsigned steps, TTextRoom<char> &room);
// The same as a text.
QString NumberText(const QString &text, unsigned steps);
inline QString PlainNumber(const QString &text) { return NumberText(text, nsPlain); }
inline QString NormaliseMoney(const QString &text) { return NumberText(text, nsNormalise); }
inline QString GroupThousands(const QString &text) { return NumberText(text, nsGroup); }

// A date by the first matching of "yyyy-MM-dd", "dd-MM-yyyy", "dd.MM.yyyy";
// invalid when none matches or it is the zero date.
QDate ReadDate(const QString &text);
QDate ReadDate(QStringView text);
// The three forms above as ten bare characters, read without QDate: -1 when
// the text is none of them, 0 when it is no date, 1 with the fields set.
int ReadBareDate(QStringView text, int *year, int *month, int *day);

enum class TDateForm {
    Xml,   // "yyyy-MM-dd"
    Shown, // "dd.MM.yyyy"
};
// The date ReadDate reads in text, in that form: a view of room, empty when the
// text holds no date.
QStringView DateView(QStringView text, TDateForm form, TTextRoom<char16_t> &room);
QLatin1StringView DateView(QLatin1StringView text, TDateForm form, TTextRoom<char> &room);
// The same as a text, empty for no date.
QString DateText(const QString &text, TDateForm form);

} // namespace velaris::decl
