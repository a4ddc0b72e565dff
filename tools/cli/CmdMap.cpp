// velaris-cli map FILE [--root NAME] [--slot NAME]: maps an XML file as the
// general mapper maps an answer and prints the field definition lines, a line
// "--", and one line per record with the values separated by tabs.
#include "CliCommands.h"

#include "base/AnswerFieldRules.h"
#include "document/XmlToDsItem.h"

namespace velaris::cli {

namespace {

// One record a line: tabs, line breaks and backslashes inside values are
// written as \t, \n, \r and \\.
QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

int runMap(const QStringList &arguments)
{
    QString file, root, slot = QStringLiteral("map");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if ((a == u"--root" || a == u"--slot") && i + 1 < arguments.size()) {
            (a == u"--root" ? root : slot) = arguments.at(++i);
        } else if (a.startsWith(u'-') || !file.isEmpty()) {
            err() << "Неверный аргумент: " << a << "\nИспользование: velaris-cli map ФАЙЛ [--root ИМЯ] [--slot ИМЯ]\n";
            return 2;
        } else {
            file = a;
        }
    }
    if (file.isEmpty()) {
        err() << "Не указан файл.\nИспользование: velaris-cli map ФАЙЛ [--root ИМЯ] [--slot ИМЯ]\n";
        return 2;
    }

    TXmlTree tree;
    TLList lists;
    TXmlToDsItem mapper;
    mapper.XmlItems = &tree;
    mapper.DsItems = &lists;
    mapper.XmlItemName = slot;
    mapper.DsItemName = slot;
    mapper.RootNodeName = root;
    mapper.SetFieldRules(GeneralAnswerFieldRules());

    TLStrItem *item = nullptr;
    try {
        item = mapper.LoadFromFile(file);
    } catch (const TXmlError &e) {
        err() << e.message() << '\n';
        return 1;
    }
    if (!item) {
        err() << "Не удалось построить таблицу\n";
        return 1;
    }

    const TMemTable &t = item->MemTable();
    QList<int> fields;
    for (const QString &line : mapper.KeptLines()) {
        out() << line << '\n';
        TFieldDef def;
        fields.append(ParseFieldLine(line, &def) ? t.FieldIndex(def.name) : -1);
    }
    out() << "--\n";
    for (int r = 0; r < t.StoredCount(); ++r) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i)
                out() << '\t';
            if (fields.at(i) >= 0)
                out() << escapeValue(t.Cell(r, fields.at(i)));
        }
        out() << '\n';
    }
    return 0;
}

} // namespace velaris::cli
