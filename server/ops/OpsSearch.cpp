// The declaration search and loading one declaration.
#include "ops/Operations.h"
#include "storage/DeclStore.h"
#include "storage/MiscStore.h"

#include <climits>

namespace velaris::server {

namespace {

int intOr(const QString &v, int fallback)
{
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// A whole-number control element of the search: empty gives the fallback,
// anything but a number within [low, high] is refused.
bool controlValue(const ParamDoc &doc, const char *name, int fallback, int low, int high, int *out, QString *error)
{
    const QString v = doc.value(QLatin1String(name)).trimmed();
    if (v.isEmpty()) {
        *out = fallback;
        return true;
    }
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < low || n > high) {
        *error = QStringLiteral("Неверное значение условия поиска %1: \"%2\"").arg(QLatin1String(name), v.left(32));
        return false;
    }
    *out = int(n);
    return true;
}

// The rows of a page are the server's most frequent large answer: they are
// written as they are read, straight into the bytes that go out.
class Utf8Rows final : public SearchRowSink
{
public:
    explicit Utf8Rows(Utf8Answer &out) : m_out(out), m_names(searchColumns()) {}
    void columns(const std::vector<std::string_view> &names) override { m_names = names; }
    void beginRow() override
    {
        m_out.tag("DECLARATION", false);
        m_column = 0;
    }
    void text(QStringView v) override { m_out.element(name(), v); }
    void plain(std::string_view v) override { m_out.plainElement(name(), v); }
    void endRow() override { m_out.tag("DECLARATION", true); }

private:
    std::string_view name() { return m_column < m_names.size() ? m_names[m_column++] : std::string_view("VALUE"); }
    Utf8Answer &m_out;
    std::vector<std::string_view> m_names;
    size_t m_column = 0;
};

QString searchRows(OpContext &ctx, const SearchRequest &r, int rowLimit)
{
    Utf8Answer out;
    out.reserve(64 * 1024);
    out.tag("result", false);
    Utf8Rows rows(out);
    bool truncated = false;
    const QString error = streamSearchRows(r, rowLimit, rows, &truncated);
    if (!error.isEmpty())
        return errorAnswer(error);
    if (truncated) {
        out.element("info_msg",
                    QStringLiteral("Найдено больше %1 заявлений; показаны первые %1. Уточните условия поиска.").arg(rowLimit));
    }
    out.tag("result", true);
    ctx.utf8Result = std::move(out);
    return {};
}

QString searchDeclaration(OpContext &ctx)
{
    const ParamDoc &doc = ctx.param(QStringLiteral("srchXml"));
    if (!doc.ok())
        return errorAnswer(msg::badParams());
    SearchRequest r;
    r.scope = scopeOf(*ctx.caller);
    const int rowLimit = qBound(1, intOr(setting(QStringLiteral("max_search_rows")).value_or(QString()), 100000), 1000000);
    QString error;
    // Pages are counted so that the first row of the last page still fits a
    // 32-bit offset: a page number that would wrap around is refused.
    if (!controlValue(doc, "SRCH_TYPE", 1, 1, 2, &r.srchType, &error)
        || !controlValue(doc, "RESULT_TYPE", 1, 1, 3, &r.resultType, &error)
        || !controlValue(doc, "CUR_TYPE", 0, 0, 2, &r.curType, &error)
        || !controlValue(doc, "PAGE_SIZE", 0, 0, rowLimit, &r.pageSize, &error)
        || !controlValue(doc, "PAGE_NUM", 1, 1, r.pageSize > 0 ? int(qint64(INT_MAX) / r.pageSize) : INT_MAX, &r.pageNum, &error))
        return errorAnswer(error);
    const QString id = doc.value(QStringLiteral("ID")).trimmed();
    if (!id.isEmpty()) {
        bool ok = false;
        r.id = id.toLongLong(&ok);
        if (!ok)
            return errorAnswer(QStringLiteral("Неверный идентификатор заявления: ") + id.left(32));
    }
    r.criteria = doc.rootChildren();
    if (r.resultType == 1)
        return searchRows(ctx, r, rowLimit);
    const SearchResult res = runSearch(r, rowLimit);
    if (!res.error.isEmpty())
        return errorAnswer(res.error);
    Answer a;
    if (r.resultType == 2) {
        a.add("count", QString::number(res.count));
        return a.toString();
    }
    for (const auto &s : res.sums)
        a.add(s.first.toLatin1().constData(), s.second);
    return a.toString();
}

QString loadFromDBById(OpContext &ctx)
{
    if (ctx.args.value(QStringLiteral("docnum")).trimmed() != QLatin1String("1"))
        return errorAnswer(QStringLiteral("Неверный вид документа: ") + ctx.args.value(QStringLiteral("docnum")).left(16));
    const ParamDoc &p = ctx.param(QStringLiteral("paramsxml"));
    if (!p.ok())
        return errorAnswer(msg::badParams());
    bool ok = false;
    const QString idText = p.value(QStringLiteral("id")).trimmed();
    const qint64 id = idText.toLongLong(&ok);
    const QString notFound = QStringLiteral("Заявление с идентификатором %1 не найдено").arg(idText.left(32));
    if (!ok)
        return errorAnswer(notFound);
    const auto doc = loadDeclarationDocument(id);
    if (!doc)
        return errorAnswer(notFound);
    Answer a;
    a.add("document", doc->document);
    a.add("status", doc->status);
    // Handed back with a change, so that a change made meanwhile by someone else is not overwritten.
    a.add("row_version", QString::number(doc->rowVersion));
    return a.toString();
}

} // namespace

QList<OpRegistration> searchOperations()
{
    return {
        {QStringLiteral("searchDeclaration"), searchDeclaration},
        {QStringLiteral("loadFromDBById"), loadFromDBById},
    };
}

} // namespace velaris::server
