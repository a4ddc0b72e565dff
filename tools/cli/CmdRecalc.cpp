// velaris-cli recalc FILE [-o OUT] [--table] [--rates FILE.stbl]: recalculates
// every goods item and the totals of a declaration file as "Пересчитать все
// товары" of the payer mode does (rates from the exchange-rate cache, units by
// the payer-mode table, reduced VAT rates of the shipped book), and writes the
// declaration. With --table it prints one line per item (its number, then
// columns 14, 15, 19 and 20 as the goods grid shows them, tab-separated) and a
// last line "totals" (Sum_15, Sum_19, Sum_20, the excise and the VAT to pay).
#include "CliCommands.h"
#include "DeclarationFile.h"

#include "base/DataModule.h"
#include "declaration/DeclarationRules.h"
#include "declaration/GoodsItems.h"
#include "document/XmlTree.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <pugixml.hpp>

namespace velaris::cli {

namespace {

const char *const kUsage = "Использование: velaris-cli recalc ФАЙЛ [-o ВЫХОД] [--table] [--rates КУРСЫ.stbl]\n";

QString shipped(const QString &relative) { return QDir(QCoreApplication::applicationDirPath()).filePath(relative); }

// The reduced VAT rates shipped with the program ("code" and "item" of its rows).
bool loadReducedRates(TMemTable &table)
{
    table.ClearFields();
    table.AddFieldLine(QStringLiteral("code, C, 20"));
    table.AddFieldLine(QStringLiteral("item, C, 10"));
    table.Open();
    QFile f(shipped(QStringLiteral("data/description/reduced_rate_nds.xml")));
    if (!f.open(QIODevice::ReadOnly))
        return true; // no book: no reduced rates
    const QByteArray bytes = f.readAll();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return false;
    for (pugi::xml_node row : doc.document_element().children("row")) {
        const int r = table.AppendRaw();
        table.SetCell(r, 0, QString::fromUtf8(row.attribute("code").value()));
        table.SetCell(r, 1, QString::fromUtf8(row.attribute("item").value()));
    }
    return true;
}

} // namespace

int runRecalc(const QStringList &arguments)
{
    QString file, output, ratesPath = shipped(QStringLiteral("data/rates/currency_rate.stbl"));
    bool table = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--table") {
            table = true;
        } else if ((a == u"-o" || a == u"--rates") && i + 1 < arguments.size()) {
            (a == u"-o" ? output : ratesPath) = arguments.at(++i);
        } else if (!a.startsWith(u'-') && file.isEmpty()) {
            file = a;
        } else {
            err() << kUsage;
            return 2;
        }
    }
    if (file.isEmpty()) {
        err() << kUsage;
        return 2;
    }
    TMemTable rates;
    try {
        if (QFile::exists(ratesPath) || ratesPath != shipped(QStringLiteral("data/rates/currency_rate.stbl")))
            rates.LoadFromFile(ratesPath);
    } catch (const TTableError &e) {
        err() << "Справочник курсов валют не прочитан: " << e.message() << '\n';
        return 2;
    }
    TMemTable reduced;
    if (!loadReducedRates(reduced)) {
        err() << "Справочник льготных ставок НДС не прочитан\n";
        return 2;
    }
    DeclarationFile declaration;
    if (!declaration.open(file))
        return 2;
    TMnsObject &root = *declaration.root;

    decl::ApplyGoodsFixups(root);
    goods::RecalculateGoods(root, goods::PayerRateLookup(&rates), goods::ReducedRateLookup(&reduced),
                            QString::number(defaults::kStandardVatRate), true);
    const QString currency = goods::DeclarationCurrency(goods::CurrencyFactsOf(root));
    TMnsAttribute *items = goods::GoodsContainer(root);
    const int count = items ? items->ChildObjects().Count() : 0;
    auto cell = [&](int i, int column) { return goods::GridText(*items->ChildObjects().Object(i), column, currency); };
    const goods::TGoodsTotals totals = goods::ComputeTotals(count, cell, goods::CurrencyFactsOf(root).reason);
    if (TMnsAttribute *a = decl::RecordValue(root, QStringLiteral("P2_EXCISE_TOTAL_SUM")))
        a->SetValue(totals.sum19);
    if (TMnsAttribute *a = decl::RecordValue(root, QStringLiteral("P2_NDS_TOTAL_SUM")))
        a->SetValue(totals.sum20);

    QByteArray bytes;
    try {
        bytes = decl::LocalFileBytes(root);
    } catch (const TXmlError &e) {
        err() << e.message() << '\n';
        return 2;
    }
    if (!output.isEmpty()) {
        QSaveFile f(output);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            err() << "Не удалось записать файл: " << output << '\n';
            return 1;
        }
    } else if (!table) {
        out().flush();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
    }
    if (table) {
        for (int i = 0; i < count; ++i)
            out() << cell(i, 1) << '\t' << cell(i, 14) << '\t' << cell(i, 15) << '\t' << cell(i, 19) << '\t' << cell(i, 20) << '\n';
        out() << "totals\t" << totals.sum15 << '\t' << totals.sum19 << '\t' << totals.sum20 << '\t' << totals.exciseToPay << '\t'
              << totals.vatToPay << '\n';
    }
    return 0;
}

} // namespace velaris::cli
