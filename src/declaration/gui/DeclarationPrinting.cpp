// TFormTv: "Печать", the view mode and the goods export.
#include "declaration/gui/DeclarationWindow.h"

#include "base/AppHome.h"
#include "base/DataModule.h"
#include "common/Messenger.h"
#include "declaration/DeclarationFormat.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/DeclarationToolbars.h"
#include "declaration/gui/StringGrid.h"
#include "document/XmlTree.h"
#include "grid/GridExport.h"
#include "grid/GridView.h"
#include "report/DeclarationPrint.h"
#include "report/PDFExport.h"
#include "report/PdfOutput.h"
#include "report/gui/PdfPreview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

const QString kChangedBeforePrint = QStringLiteral(
    "ВНИМАНИЕ!!!\r\nЗаявление было изменено.\n\rПеред печатью заявление будет сохранено в файл\r\nПродолжить?");
const QString kUnsavedBeforePrint = QStringLiteral("ВНИМАНИЕ!!!\r\nПеред печатью заявление необходимо сохранить в файл\r\nПродолжить?");

// Maps the declaration's currency code to the wording the print uses: only BYR and BYN get a
// phrase, and any other code is printed as it is, so "USD" stays "USD".
QString currencyName(const QString &currency)
{
    if (currency == u"BYR")
        return QStringLiteral("белорусских рублей до деноминации");
    if (currency == u"BYN")
        return QStringLiteral("белорусских рублей");
    return currency;
}

} // namespace

// Both print buttons, one per mode, run the same PrintA. The goods export button is connected
// here, but only SetShowAsView shows or hides it. The toolbars are arranged last, after the
// buttons' dormant property has been cleared.
void TFormTv::wirePrinting()
{
    for (const char *name : {"BtnPrint", "BtnPrintPayer"}) {
        auto *b = findChild<QPushButton *>(QLatin1String(name));
        b->setProperty(kDormantProperty, false);
        b->show();
        connect(b, &QPushButton::clicked, this, &TFormTv::PrintA);
    }
    // Shown in the view mode only.
    auto *exportGoods = findChild<QPushButton *>(QStringLiteral("BtnExportGoods"));
    exportGoods->setProperty(kDormantProperty, false);
    connect(exportGoods, &QPushButton::clicked, this, [this] { ExportGoodsA(); });

    m_preview = new TPdfPreview(this);
    m_preview->hide();
    // The window's layout must be a QVBoxLayout that holds m_scroll. The preview takes the slot
    // right after the scroll area with stretch 1, and stays hidden until the view mode shows it.
    static_cast<QVBoxLayout *>(layout())->insertWidget(layout()->indexOf(m_scroll) + 1, m_preview, 1);
    m_toolbars->Arrange();
}

// The currency check runs first, so both the save and the print see its result. In the inspector
// mode the print goes straight out. Otherwise a missing file or unsaved changes ask the user
// first, and a No or a failed save cancels the print.
void TFormTv::PrintA()
{
    if (!m_root)
        return;
    CheckCurrencyChange();
    if (!inspectorMode()) {
        // The print names the payer's file, so the file must hold what is printed.
        const bool hasFile = !FileName.isEmpty();
        if (!hasFile || HasChanges()) {
            if (ShowMsg(hasFile ? kChangedBeforePrint : kUnsavedBeforePrint, TMsgKind::Confirmation, mbYes | mbNo) != mrYes)
                return;
            // Passes false, so there is no overwrite question and no "saved" message: the user has
            // just agreed above.
            if (!SaveToFile(false))
                return;
        }
    }
    PrintToPdf(true);
}

// Builds the print input from the document tree and the form's controls, renders it through the
// declaration template into a new file in the private temp folder, and returns that path. On any
// failure it returns empty after an error message. With openAfterExport false, the caller decides
// what to do with the file.
QString TFormTv::PrintToPdf(bool openAfterExport)
{
    if (!m_root)
        return {};
    report::TDeclarationPrintInput in;
    in.Tables = m_root->ToPrintTable({QStringLiteral("NDS_DECLARATION"), QStringLiteral("NDS_DECLARATION_ITEM"),
                                      QStringLiteral("NDS_DECLARATION_ADD")});
    // Pairs of print key and control name. They match except that the key "Sum_6" is read from the
    // control "sum_6".
    const std::pair<const char *, const char *> sums[] = {{"P2_NDS_TOTAL_SUM", "P2_NDS_TOTAL_SUM"},
                                                          {"P2_EXCISE_TOTAL_SUM", "P2_EXCISE_TOTAL_SUM"},
                                                          {"Sum_6", "sum_6"},
                                                          {"Sum_15", "Sum_15"},
                                                          {"Sum_19", "Sum_19"},
                                                          {"Sum_20", "Sum_20"}};
    for (const auto &[name, control] : sums)
        in.Sums.insert(QLatin1String(name), ControlText(QLatin1String(control)));
    in.PayerMode = !inspectorMode();
    in.OtherStatesMode = OtherStatesView;
    // Only the seller country code "112" gives a country name; any other code leaves it empty in
    // the print.
    in.SourceCountryName = ControlText(QStringLiteral("P1_03_SELLER_COUNTRY_CODE")) == u"112" ? QStringLiteral("Беларусь")
                                                                                                : QString();
    in.SettingsRegOrganName = readOption(QStringLiteral("RegOrganName.Text"));
    in.CurrencyName = currencyName(DeclarationCurrency());
    in.BossName = ControlText(QStringLiteral("P2_BOSS_NAME"));
    // A non-empty BossPost wins; otherwise the post comes from the p2_inspector_post control.
    in.BossPost = BossPost.isEmpty() ? ControlText(QStringLiteral("p2_inspector_post")) : BossPost;
    // Only the file's name, without folders, goes into the print; an empty FileName prints none.
    in.FileName = FileName.isEmpty() ? QString() : QFileInfo(decl::WithXmlExtension(FileName)).fileName();
    // PassedControl is computed only in the payer mode and keeps its default in the inspector
    // mode.
    if (in.PayerMode)
        in.PassedControl = RunClientChecks(false);
    try {
        in.ControlSum = decl::ControlSumText(m_dm.crc32(), *m_root);
    } catch (const TXmlError &) {
        // A declaration that cannot be written has no control sum: the code goes without one.
    }

    report::TPDFExport pdf(report::TemplatePath(m_dm.dataFolder(), report::kDeclarationTemplate),
                           report::BuildDeclarationPrint(in));
    // The template is checked before any output file exists, so a bad template leaves nothing on
    // disk.
    if (!pdf.IsValid()) {
        ShowMsg(pdf.ErrorText(), TMsgKind::Error);
        return {};
    }
    QString error;
    const QString path = report::CreateOutputFile(privateTempFolder(), error);
    if (path.isEmpty()) {
        ShowMsg(error, TMsgKind::Error);
        return {};
    }
    // A failed export removes the file it was given, so no partial PDF stays in the temp folder.
    if (!pdf.Export(path, false, false)) {
        QFile::remove(path);
        ShowMsg(pdf.ErrorText(), TMsgKind::Error);
        return {};
    }
    // A PDF that cannot be opened is still a success: the path is returned and the user is told
    // where the file is.
    if (openAfterExport && !report::OpenPdf(path))
        ShowMsg(QStringLiteral("Печатная форма сохранена в файл\r\n") + QDir::toNativeSeparators(path)
                    + QStringLiteral("\r\nОткрыть его не удалось: нет программы для просмотра PDF."),
                TMsgKind::Warning);
    return path;
}

// Switches between the editor (scroll area) and the PDF preview. The title says "view" in the view
// mode or when the window is read-only. Leaving the view clears the preview and deletes its file.
// Entering it renders the print only when the window is already visible.
void TFormTv::SetShowAsView(bool on)
{
    m_showAsView = on;
    m_scroll->setVisible(!on);
    m_preview->setVisible(on);
    setWindowTitle(on || m_readOnly ? QStringLiteral("Просмотр заявления") : QStringLiteral("Ввод и редактирование заявления"));
    findChild<QPushButton *>(QStringLiteral("BtnExportGoods"))->setVisible(on);
    m_toolbars->Arrange();
    if (!on) {
        const QString shown = m_preview->FileName();
        m_preview->Clear();
        if (!shown.isEmpty())
            QFile::remove(shown);
    } else if (isVisible()) {
        showPrintOutput();
    }
}

// Empty outside the view mode, even if the preview still holds a file.
QString TFormTv::ViewFile() const { return m_showAsView ? m_preview->FileName() : QString(); }

// If PrintToPdf fails, the old preview and its file stay as they were. The old file is removed
// only after the new one was handed to the preview, and never when both paths are the same.
void TFormTv::showPrintOutput()
{
    const QString before = m_preview->FileName();
    const QString path = PrintToPdf(false);
    if (path.isEmpty())
        return;
    if (!m_preview->Show(path))
        ShowMsg(QStringLiteral("Не удалось показать печатную форму ") + QDir::toNativeSeparators(path), TMsgKind::Error);
    // The file shown before is ours alone and no longer needed.
    if (!before.isEmpty() && before != path)
        QFile::remove(before);
}

// Copies every cell of the goods grid, row by row, into text rows. It writes them as an xlsx file
// under the first free name based on "Товары" in the private temp folder, and returns that path.
// It returns empty when there is no grid or the write fails.
QString TFormTv::ExportGoodsA()
{
    TStringGrid *grid = GoodsGrid();
    if (!grid)
        return {};
    QList<QStringList> rows;
    for (int r = 0; r < grid->RowCount(); ++r) {
        QStringList row;
        // Cell takes the column first, then the row.
        for (int c = 0; c < grid->ColCount(); ++c)
            row.append(grid->Cell(c, r));
        rows.append(row);
    }
    const QString folder = privateTempFolder();
    const QString path = FirstFreeFileName(folder, QStringLiteral("Товары"), QStringLiteral(".xlsx"));
    QString error;
    if (!WriteXlsx(ExportDataFromTexts(QStringLiteral("GrdGoods"), rows), path, folder, &error)) {
        ShowMsg(error, TMsgKind::Error);
        return {};
    }
    // The file is opened only when the grid controller's setting asks for it. If opening fails,
    // the function still returns the path.
    if (TGridController::openExportedFiles() && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowMsg(QStringLiteral("Файл сохранён, но открыть его не удалось: нет программы для файлов этого типа.\r\n")
                    + QDir::toNativeSeparators(path),
                TMsgKind::Warning);
    return path;
}

} // namespace velaris::gui
