#include "DeclDocument.h"

#include "common/DateText.h"
#include "decisions/AcceptanceText.h"
#include "common/Numbers.h"
#include "declaration/GoodsArithmetic.h"
#include "service/SoapEnvelope.h"

#include <QDate>
#include <cmath>
#include <sstream>
#include <vector>

namespace velaris::server {

namespace {

QString attr(const pugi::xml_node &n, const char *name) { return QString::fromUtf8(n.attribute(name).value()).trimmed(); }

// The messages of values the columns cannot take name the goods row they are in.
QString where(int item) { return item > 0 ? QStringLiteral("Товары Строка %1: ").arg(item) : QString(); }

// A date of the document ("yyyy-MM-dd", or as the form shows it): the ISO text
// of the column, empty for an empty value; a value that is no date is a critical message.
QString isoDate(const pugi::xml_node &n, const char *name, const QString &description, int item, QList<DeclMessage> &messages)
{
    const QString v = attr(n, name);
    if (v.isEmpty())
        return {};
    const QDate d = ReadDateText(v, kAnyDateShape);
    if (!d.isValid()) {
        messages << DeclMessage{QString::fromLatin1(name), where(item) + QStringLiteral("Неверная дата: ") + description, v, true};
        return {};
    }
    return d.toString(Qt::ISODate);
}

// A sum of the document in hundredths (kopecks, or hundredths of an old
// rouble); 0 for an empty value; a value that is no number is a critical message.
qint64 hundredths(const pugi::xml_node &n, const char *name, const QString &description, int item, QList<DeclMessage> &messages)
{
    const QString v = attr(n, name);
    if (v.isEmpty())
        return 0;
    long double x = 0;
    if (!ReadNumber(NormaliseNumber(v), &x) || !std::isfinite(double(x)) || std::fabs(double(x)) > 1e15) {
        messages << DeclMessage{QString::fromLatin1(name), where(item) + QStringLiteral("Неверное число: ") + description, v, true};
        return 0;
    }
    return qint64(std::llroundl(RoundCents(x) * 100));
}

QDate periodStart(const pugi::xml_node &increase)
{
    bool okMonth = false, okYear = false;
    const int month = attr(increase, "pi_month").toInt(&okMonth);
    const int year = attr(increase, "pi_year").toInt(&okYear);
    return okMonth && okYear ? QDate(year, month, 1) : QDate();
}

} // namespace

bool parseDeclarationDocument(const QString &text, DeclDocument &out, QString *error)
{
    const QByteArray utf8 = text.toUtf8();
    QString why;
    if (!soap::xmlWithinLimits(utf8, &why)) {
        *error = QStringLiteral("Заявление не принято: ") + why;
        return false;
    }
    // The text is Unicode whatever its declaration names: its encoding label is only a label.
    const pugi::xml_parse_result r = out.doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        *error = QStringLiteral("Заявление не является документом XML: %1 (позиция %2)")
                     .arg(QString::fromUtf8(r.description()))
                     .arg(r.offset);
        return false;
    }
    // The declaration is what is kept: a declaration of the text is not.
    for (pugi::xml_node n = out.doc.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (n.type() == pugi::node_declaration)
            out.doc.remove_child(n);
        n = next;
    }
    out.root = out.doc.document_element();
    if (qstrcmp(out.root.name(), "registry_document") != 0) {
        *error = QStringLiteral("Документ не является заявлением (нет элемента registry_document)");
        return false;
    }
    return true;
}

void readDeclarationColumns(const pugi::xml_node &root, DeclRecord &d, QList<DeclMessage> &m)
{
    d.versionReasonId = attr(root, "version_reason_id");
    if (d.versionReasonId.isEmpty())
        d.versionReasonId = QStringLiteral("1");
    d.documentNumber = attr(root, "decl_num");
    d.p1RegDate = isoDate(root, "decl_date", QStringLiteral("Дата заявления"), 0, m);
    d.sellerInn = attr(root, "id_seller");
    d.sellerName = attr(root, "name_seller");
    d.sellerCountry = attr(root, "country_seller");
    d.buyerInn = attr(root, "id_buyer");
    d.buyerName = attr(root, "name_buyer");
    d.buyerCountry = attr(root, "country_buyer");
    d.contractNum = attr(root, "contract_num_1");
    d.contractDate = isoDate(root, "date_contract_1", QStringLiteral("Дата договора (контракта)"), 0, m);
    d.prevMarkNum = attr(root, "prev_mark_num");
    d.prevMarkDate = isoDate(root, "prev_mark_date", QStringLiteral("Дата отметки заменяемого заявления"), 0, m);
    d.p2InspectorName = attr(root, "inspector_name");
    d.p2BossName = attr(root, "boss_name");

    const pugi::xml_node sect3 = root.child("sect_3");
    d.hasSect3 = bool(sect3);
    d.p3SellerInn = sect3 ? attr(sect3, "id_seller_3") : QString();
    d.p3BuyerInn = sect3 ? attr(sect3, "id_buyer_3") : QString();
    d.nSheets = 0;
    for (pugi::xml_node c = root.child("contract"); c; c = c.next_sibling("contract"))
        ++d.nSheets;

    goods::TCurrencyFacts facts;
    facts.regDate = QDate::fromString(d.p1RegDate, Qt::ISODate);
    facts.reason = d.versionReasonId;
    facts.sourceMarkDate = ReadDateText(attr(root, "source_mark_date"), kAnyDateShape);
    if (const pugi::xml_node increase = root.child("price_increasing")) {
        facts.markDate = ReadDateText(attr(increase, "pi_mark_date"), kAnyDateShape);
        facts.periodStart = periodStart(increase);
    }
    const bool oldRoubles = goods::DeclarationCurrency(facts) == u"BYR";
    d.currency = oldRoubles ? QStringLiteral("974") : QStringLiteral("933");

    d.items.clear();
    d.ndsBase = d.nds20Base = d.nds10Base = d.nds0Base = d.exciseSum = d.ndsSum = d.nds20Sum = d.nds10Sum = d.price933 = 0;
    d.reducedRate = false;
    qint64 price = 0;
    int n = 0;
    for (pugi::xml_node c = root.child("commodity"); c; c = c.next_sibling("commodity")) {
        ++n;
        DeclItemRecord item;
        item.ord = n;
        item.tnved = attr(c, "tnved");
        item.name = attr(c, "name_goods");
        item.acceptingDate = isoDate(c, "accepting_date", QStringLiteral("Дата принятия на учет товаров"), n, m);
        const QString percText = attr(c, "nds_perc");
        long double perc = 0;
        const bool hasPerc = !percText.isEmpty() && ReadNumber(NormaliseNumber(percText), &perc);
        if (!percText.isEmpty() && !hasPerc)
            m << DeclMessage{QStringLiteral("nds_perc"), where(n) + QStringLiteral("Неверное число: Ставка НДС, %"), percText, true};
        item.ndsPerc = hasPerc ? ShortestNumberText(perc) : QString();
        const qint64 base = hundredths(c, "nds_base", QStringLiteral("Налоговая база НДС"), n, m);
        const qint64 excise = hundredths(c, "excise_sum", QStringLiteral("Сумма акцизов"), n, m);
        const qint64 nds = hundredths(c, "nds_sum", QStringLiteral("Сумма НДС"), n, m);
        hundredths(c, "comm_price", QStringLiteral("Стоимость товаров (работ)"), n, m);
        d.ndsBase += base;
        d.exciseSum += excise;
        d.ndsSum += nds;
        if (hasPerc && perc == 20) {
            d.nds20Base += base;
            d.nds20Sum += nds;
        } else if (hasPerc && perc == 10) {
            d.nds10Base += base;
            d.nds10Sum += nds;
        } else if (hasPerc && perc == 0) {
            d.nds0Base += base;
        }
        d.reducedRate = d.reducedRate || (hasPerc && perc > 0 && perc < 20);
        price += base - excise;
        d.items << item;
    }
    // The price in new roubles: old ones are divided by 10,000, rounded to the kopeck.
    d.price933 = oldRoubles ? (price >= 0 ? (price + 5000) / 10000 : (price - 5000) / 10000) : price;
}

QList<DeclMessage> storageChecks(const pugi::xml_node &root, DeclRecord &d)
{
    QList<DeclMessage> messages;
    readDeclarationColumns(root, d, messages);
    // Without its date a declaration has no currency and is found by no search of a period.
    if (attr(root, "decl_date").isEmpty())
        messages.prepend(DeclMessage{QStringLiteral("decl_date"), QStringLiteral("Не заполнена дата заявления"), QString(), true});
    return messages;
}

void setDocumentAttribute(pugi::xml_node node, const char *name, const QString &value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (value.isEmpty()) {
        if (a)
            node.remove_attribute(a);
        return;
    }
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

QString documentText(const pugi::xml_document &doc)
{
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(os.str());
}

// The stored declaration with one attribute of its root element set: only the
// root's start tag is parsed and written again, the rest of the text (the
// goods, thousands of them) stays as it was.
QString withRootAttribute(const QString &text, const char *name, const QString &value)
{
    qsizetype from = 0, to = 0;
    if (!DeclarationRootTag(text, &from, &to))
        return {};
    QString tag = text.mid(from, to - from);
    const bool empty = tag.endsWith(QLatin1String("/>"));
    if (!empty) {
        tag.chop(1);
        tag += QLatin1String("/>");
    }
    pugi::xml_document doc;
    const QByteArray bytes = tag.toUtf8();
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8)
        || !doc.child("registry_document"))
        return {};
    setDocumentAttribute(doc.child("registry_document"), name, value);
    QString written = documentText(doc).trimmed();
    if (!empty) {
        written.chop(2);
        written = written.trimmed() + QLatin1Char('>');
    }
    return text.left(from) + written + text.mid(to);
}

} // namespace velaris::server
