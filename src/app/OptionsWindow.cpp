/*
 * Builds the settings dialog as four tabs. applyTypeWork shows two of them: service addresses and
 * list colours for twDB, local folders and buyer data for any other mode. Every line edit is
 * registered in m_edits under its object name, and the load, restore and save code reach fields
 * only through that map. restoreStoredValues fills the window's own stored texts at construction,
 * and loadFromDataModule fills the rest from the data module. setStatuses and setServiceColors
 * rebuild the colour frames. save validates first, then writes to the data module and settings,
 * syncs them and accepts.
 */
#include "app/OptionsWindow.h"

#include "common/Messenger.h"
#include "controls/KeyFilters.h"
#include "service/ServiceCall.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// Fields whose texts the window keeps in its own section as "<name>.Text".
const QStringList &storedTextFields()
{
    // Each name is stored in the FrmOpt section under "<name>.Text". The buyer country code is
    // absent from this list; it is kept under its own key.
    static const QStringList names = {
        QStringLiteral("P1_02_BUYER_NAME"), QStringLiteral("P1_04_BUYER_ADDRESS"),
        QStringLiteral("P1_BUYER_CHIEF_NAME"), QStringLiteral("P1_BUYER_INN"),
        QStringLiteral("RegOrganName"), QStringLiteral("EdRegNum"), QStringLiteral("eUrlNds"),
        QStringLiteral("EdNdsRate"),
    };
    return names;
}

// These double as colour frame names and as prefixes of their "_ColorRow", "_ColorFont" and
// "_fsBold" keys.
const QString kUnusualVat = QStringLiteral("UNCOMMON_NDS_RATE");
const QString kUnusualPayment = QStringLiteral("UNCOMMON_PAYMENT");

QString withoutTrailingSeparator(QString path)
{
    // For example, "/data//" becomes "/data". A lone "/" is kept because the loop stops at size 1.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

} // namespace

TFrmOpt::TFrmOpt(TDMTv &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmOpt"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PgOptions"));
    layout->addWidget(m_tabs, 1);

    // The two folder tabs share the title "Настройка папок"; applyTypeWork never shows both at
    // once.
    m_serviceTab = buildServiceTab();
    m_colorsTab = buildColorsTab();
    m_localFoldersTab = buildLocalFoldersTab();
    m_buyerTab = buildBuyerTab();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *saveButton = new QPushButton(QStringLiteral("Сохранить"), this);
    saveButton->setObjectName(QStringLiteral("BtnSave"));
    saveButton->setDefault(true);
    auto *cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &TFrmOpt::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // This has to follow the tab builders, because it reaches fields and m_certLocate through
    // members they fill; it writes to the country code and VAT rate edits without a null check.
    restoreStoredValues();
    resize(760, 520);
}

QLineEdit *TFrmOpt::addEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    m_edits.insert(name, edit);
    return edit;
}

QWidget *TFrmOpt::browseRow(QLineEdit *edit, std::function<QString(const QString &typed)> choose)
{
    // The row takes the edit's current parent and then adopts the edit, so the caller places the
    // row instead of the edit.
    auto *row = new QWidget(edit->parentWidget());
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    h->addWidget(edit, 1);
    auto *browse = new QToolButton(row);
    browse->setObjectName(QStringLiteral("Btn") + edit->objectName());
    browse->setText(QStringLiteral("…"));
    h->addWidget(browse);
    // An empty result, such as from a cancelled dialog, leaves the typed text as it is.
    connect(browse, &QToolButton::clicked, this, [edit, choose = std::move(choose)] {
        const QString chosen = choose(edit->text().trimmed());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

QWidget *TFrmOpt::folderRow(QLineEdit *edit)
{
    return browseRow(edit, [this](const QString &typed) {
        // The typed path is the starting folder only if it names an existing directory.
        const QString start = QFileInfo(typed).isDir() ? typed : QString();
        const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Выбор папки"), start);
        // A trailing separator is added, so choosing /home/u/depot yields "/home/u/depot/" on a
        // system using slashes.
        return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen) + QDir::separator();
    });
}

QWidget *TFrmOpt::fileRow(QLineEdit *edit, const QString &title, const QString &filter)
{
    return browseRow(edit, [this, title, filter](const QString &typed) {
        // The dialog opens on the file typed, or on its folder when only that is there.
        const QFileInfo current(typed);
        // Example: "C:/certs/ca.pem" missing while C:/certs exists opens on C:/certs. The
        // emptiness test keeps an empty field from being resolved to a folder.
        const QString start = current.exists()                          ? current.absoluteFilePath()
                              : !typed.isEmpty() && current.dir().exists() ? current.absolutePath()
                                                                           : QString();
        const QString chosen = QFileDialog::getOpenFileName(this, title, start, filter);
        return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
    });
}

QWidget *TFrmOpt::buildServiceTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabServiceFolders"));
    auto *form = new QFormLayout(tab);
    const QString example = QStringLiteral("http://127.0.0.1:8080");
    form->addRow(new QLabel(QStringLiteral("Адрес сервиса (например, %1/WSTest/services/WSInterface):").arg(example), tab));
    form->addRow(addEdit(tab, QStringLiteral("EdDefUrl")));
    form->addRow(new QLabel(QStringLiteral("Адрес описания сервиса (например, %1/WSTest/services/WSInterface?wsdl):").arg(example), tab));
    form->addRow(addEdit(tab, QStringLiteral("EdDefWsdl")));
    form->addRow(new QLabel(QStringLiteral("Адрес редактора отчётов (например, %1/reportMNS/):").arg(example), tab));
    form->addRow(addEdit(tab, QStringLiteral("EdDefReportMNSUrl")));
    // An inspectorate whose server certificate is signed by its own authority
    // names that authority's certificates here; empty: the system's store.
    form->addRow(new QLabel(QStringLiteral("Файл сертификатов удостоверяющих центров для адреса https:// "
                                           "(PEM; пусто — сертификаты системы):"),
                            tab));
    // The path is saved under kCaFileKey in the DMTv section with forward slashes and checked for
    // readability in save.
    QLineEdit *caFile = addEdit(tab, QStringLiteral("EdCaFile"));
    form->addRow(fileRow(caFile, QStringLiteral("Файл сертификатов"),
                         QStringLiteral("Сертификаты (*.pem *.crt *.cer);;Все файлы (*)")));
    // The exchange folders are kept but not edited here.
    for (const ExchangeFolder &f : exchangeFolders()) {
        // These hidden edits are filled by loadFromDataModule but never written by save.
        QLineEdit *edit = addEdit(tab, QStringLiteral("Ed") + f.key);
        edit->setVisible(false);
    }
    m_tabs->addTab(tab, QStringLiteral("Настройка папок"));
    return tab;
}

QWidget *TFrmOpt::buildColorsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabListColors"));
    auto *outer = new QVBoxLayout(tab);
    auto *scroll = new QScrollArea(tab);
    // The inner widget then follows the scroll area's width, and the frames stretch with the
    // window.
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("ColorFrames"));
    m_colorsLayout = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    m_tabs->addTab(tab, QStringLiteral("Настройка списка"));
    // m_colorsLayout has just been set, so this call builds frames; any call reaching
    // rebuildColorFrames with no layout returns at once.
    rebuildColorFrames();
    return tab;
}

QWidget *TFrmOpt::buildLocalFoldersTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabLocalFolders"));
    auto *form = new QFormLayout(tab);
    form->addRow(QStringLiteral("Папка заявлений:"), folderRow(addEdit(tab, QStringLiteral("EdDepotPath"))));
    form->addRow(QStringLiteral("Папка восстановления архива:"), folderRow(addEdit(tab, QStringLiteral("EdArhPath"))));
    // This edit has no browse button; its text is also kept as "eUrlNds.Text".
    form->addRow(QStringLiteral("Адрес файла льготных ставок НДС:"), addEdit(tab, QStringLiteral("eUrlNds")));
    m_tabs->addTab(tab, QStringLiteral("Настройка папок"));
    return tab;
}

QWidget *TFrmOpt::buildBuyerTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabBuyer"));
    auto *form = new QFormLayout(tab);
    form->addRow(QStringLiteral("Наименование покупателя:"), addEdit(tab, QStringLiteral("P1_02_BUYER_NAME")));
    form->addRow(QStringLiteral("Адрес покупателя:"), addEdit(tab, QStringLiteral("P1_04_BUYER_ADDRESS")));
    form->addRow(QStringLiteral("Код страны покупателя:"), addEdit(tab, QStringLiteral("P1_04_BUYER_COUNTRY_CODE")));
    installKeyFilter(m_edits.value(QStringLiteral("P1_04_BUYER_COUNTRY_CODE")), TKeyFilterKind::Digits);
    form->addRow(QStringLiteral("УНП покупателя:"), addEdit(tab, QStringLiteral("P1_BUYER_INN")));
    installKeyFilter(m_edits.value(QStringLiteral("P1_BUYER_INN")), TKeyFilterKind::Digits);
    form->addRow(QStringLiteral("Руководитель:"), addEdit(tab, QStringLiteral("P1_BUYER_CHIEF_NAME")));
    form->addRow(QStringLiteral("Регистрирующий орган:"), addEdit(tab, QStringLiteral("RegOrganName")));
    form->addRow(QStringLiteral("Регистрационный номер:"), addEdit(tab, QStringLiteral("EdRegNum")));
    form->addRow(QStringLiteral("Ставка НДС, %:"), addEdit(tab, QStringLiteral("EdNdsRate")));
    installKeyFilter(m_edits.value(QStringLiteral("EdNdsRate")), TKeyFilterKind::Number);
    // The chosen index, 0 or 1, is stored as "CombeCertLocate.ItemIndex".
    m_certLocate = new QComboBox(tab);
    m_certLocate->setObjectName(QStringLiteral("CombeCertLocate"));
    m_certLocate->addItems({QStringLiteral("Папка ключей пользователя"), QStringLiteral("Съёмный носитель")});
    form->addRow(QStringLiteral("Расположение ключей:"), m_certLocate);
    m_tabs->addTab(tab, QStringLiteral("Данные покупателя"));
    return tab;
}

void TFrmOpt::applyTypeWork(TTypeWork mode)
{
    m_mode = mode;
    // twDB alone counts as the inspector mode; every other mode gets the local tabs.
    const bool inspector = mode == TTypeWork::twDB;
    m_tabs->setTabVisible(m_tabs->indexOf(m_serviceTab), inspector);
    m_tabs->setTabVisible(m_tabs->indexOf(m_colorsTab), inspector);
    m_tabs->setTabVisible(m_tabs->indexOf(m_localFoldersTab), !inspector);
    m_tabs->setTabVisible(m_tabs->indexOf(m_buyerTab), !inspector);
    // The current tab is moved to the first visible tab so a hidden one is never left selected.
    m_tabs->setCurrentWidget(inspector ? m_serviceTab : m_localFoldersTab);
}

void TFrmOpt::restoreStoredValues()
{
    for (const QString &name : storedTextFields()) {
        // Stored names that have no edit are skipped.
        const QString value = m_dm.readString(keys::kSectionFrmOpt, name + QStringLiteral(".Text"));
        if (QLineEdit *edit = m_edits.value(name))
            edit->setText(value);
    }
    // A missing or non-numeric value converts to 0, selecting the first item.
    m_certLocate->setCurrentIndex(
        m_dm.readString(keys::kSectionFrmOpt, QStringLiteral("CombeCertLocate.ItemIndex"), QStringLiteral("0")).toInt());
    m_edits.value(QStringLiteral("P1_04_BUYER_COUNTRY_CODE"))
        ->setText(m_dm.readString(keys::kSectionFrmOpt, keys::kBuyerCountryCode, defaults::kBuyerCountryCode));
    // This normalises the restored rate: an empty or zero text is replaced by the default rate.
    setStandardVatRate(standardVatRate());
}

void TFrmOpt::saveStoredValues()
{
    for (const QString &name : storedTextFields()) {
        if (QLineEdit *edit = m_edits.value(name))
            m_dm.writeString(keys::kSectionFrmOpt, name + QStringLiteral(".Text"), edit->text());
    }
    m_dm.writeString(keys::kSectionFrmOpt, QStringLiteral("CombeCertLocate.ItemIndex"),
                     QString::number(m_certLocate->currentIndex()));
}

QString TFrmOpt::standardVatRate() const { return m_edits.value(QStringLiteral("EdNdsRate"))->text(); }

void TFrmOpt::setStandardVatRate(const QString &rate)
{
    // Only these exact strings count as zero after trimming. " 0.00 " gets the default, while
    // "0,0" or "0.000" are kept as typed.
    static const QStringList zero = {QString(), QStringLiteral("0"), QStringLiteral("0.0"), QStringLiteral("0.00")};
    m_edits.value(QStringLiteral("EdNdsRate"))
        ->setText(zero.contains(rate.trimmed()) ? QString::number(defaults::kStandardVatRate) : rate);
}

void TFrmOpt::loadFromDataModule()
{
    m_edits.value(QStringLiteral("EdDefUrl"))->setText(m_dm.DefUrl());
    m_edits.value(QStringLiteral("EdDefWsdl"))->setText(m_dm.DefWsdl());
    m_edits.value(QStringLiteral("EdDefReportMNSUrl"))->setText(m_dm.DefReportMNSUrl());
    m_edits.value(QStringLiteral("EdCaFile"))->setText(m_dm.readString(keys::kSectionDMTv, kCaFileKey));
    for (const ExchangeFolder &f : exchangeFolders())
        m_edits.value(QStringLiteral("Ed") + f.key)->setText(withoutTrailingSeparator(m_dm.exchangePath(f.key)));
    m_edits.value(QStringLiteral("EdDepotPath"))->setText(m_dm.GetDepotPath());
    m_edits.value(QStringLiteral("EdArhPath"))->setText(m_dm.ArhPath());
    // An empty URL from the data module keeps the text restored from "eUrlNds.Text".
    if (!m_dm.GetUrlNds().isEmpty())
        m_edits.value(QStringLiteral("eUrlNds"))->setText(m_dm.GetUrlNds());
    // This rebuild re-reads stored colours for frames that have no colour from the service.
    rebuildColorFrames();
}

void TFrmOpt::setStatuses(const QList<QPair<QString, QString>> &statuses)
{
    m_statuses = statuses;
    rebuildColorFrames();
}

void TFrmOpt::setServiceColors(const QMap<QString, TListColor> &colors)
{
    m_serviceColors = colors;
    rebuildColorFrames();
}

TListColor TFrmOpt::colorFromFile(const QString &name) const
{
    TListColor c;
    bool ok = false;
    // A value that does not parse leaves that part of the colour at TListColor's default, and bold
    // is on only for the exact text "1".
    const int row = m_dm.readString(keys::kSectionFrmOpt, name + QStringLiteral("_ColorRow")).toInt(&ok);
    if (ok)
        c.rowColor = row;
    const int font = m_dm.readString(keys::kSectionFrmOpt, name + QStringLiteral("_ColorFont")).toInt(&ok);
    if (ok)
        c.fontColor = font;
    c.bold = m_dm.readString(keys::kSectionFrmOpt, name + QStringLiteral("_fsBold")) == QLatin1String("1");
    return c;
}

void TFrmOpt::rebuildColorFrames()
{
    if (!m_colorsLayout)
        return;
    // Deleting a frame removes it from the layout, so the new frames are not added after the old
    // ones.
    qDeleteAll(m_colorFrames);
    m_colorFrames.clear();
    QList<QPair<QString, QString>> items;
    // Statuses in reverse order of the reference book, all but "99" ("any").
    for (auto it = m_statuses.crbegin(); it != m_statuses.crend(); ++it) {
        if (it->first != QLatin1String("99"))
            items.append({QStringLiteral("Status_") + it->first, it->second});
    }
    items.append({kUnusualVat, QStringLiteral("Товарная позиция со ставкой налога отличной от 20%")});
    items.append({kUnusualPayment, QStringLiteral("Платёж с отличным от основного кодом")});
    for (const auto &[name, caption] : items) {
        auto *frame = new TListColorFrame(name, caption, m_colorsLayout->parentWidget());
        // Service colours are keyed in upper case, so "Status_01" is looked up as "STATUS_01". A
        // service colour wins over the stored one.
        const auto fromService = m_serviceColors.constFind(name.toUpper());
        frame->setValue(fromService != m_serviceColors.constEnd() ? *fromService : colorFromFile(name));
        // Inserting at count() appends, keeping the order of items.
        m_colorsLayout->insertWidget(m_colorsLayout->count(), frame);
        m_colorFrames.append(frame);
    }
}

QMap<QString, TListColor> TFrmOpt::listColors() const
{
    QMap<QString, TListColor> out;
    for (const TListColorFrame *f : m_colorFrames)
        out.insert(f->objectName(), f->value());
    return out;
}

QString TFrmOpt::parseVatRate(const QString &text)
{
    bool ok = false;
    // The C locale takes only a dot as the decimal mark, so "20,5" fails and yields an empty
    // string. "20" gives "20.00". "0" gives "0.00", and "-0.001" gives "-0.00"; both of these also
    // yield empty.
    const double rate = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return {};
    const QString formatted = QString::number(rate, 'f', 2);
    return formatted == QLatin1String("0.00") || formatted == QLatin1String("-0.00") ? QString() : formatted;
}

void TFrmOpt::save()
{
    // Everything is checked before anything is written.
    QString vatRate;
    if (m_mode == TTypeWork::twLocal) {
        vatRate = parseVatRate(standardVatRate());
        if (vatRate.isEmpty()) {
            ShowMsg(vatRateError(), TMsgKind::Error);
            // After a bad rate the field is reset to the default and the buyer tab is shown;
            // nothing is written.
            setStandardVatRate(QString::number(defaults::kStandardVatRate));
            m_tabs->setCurrentWidget(m_buyerTab);
            return;
        }
        // The formatted rate goes back into the field before saveStoredValues runs, so "20" is
        // stored as "20.00".
        setStandardVatRate(vatRate);
    }
    // A CA file that cannot be read would fail every https call with a
    // technical text: say so while the user is still here.
    const QString caFile = m_edits.value(QStringLiteral("EdCaFile"))->text().trimmed();
    // The CA file is checked only in twDB mode, and only when a path is given.
    if (m_mode == TTypeWork::twDB && !caFile.isEmpty() && !(QFileInfo(caFile).isFile() && QFileInfo(caFile).isReadable())) {
        ShowMsg(caFileError(caFile), TMsgKind::Error);
        m_tabs->setCurrentWidget(m_serviceTab);
        m_edits.value(QStringLiteral("EdCaFile"))->setFocus();
        return;
    }

    // The window's own texts and the key location are written in every mode.
    saveStoredValues();
    m_dm.setServiceAddresses(m_edits.value(QStringLiteral("EdDefUrl"))->text().trimmed(),
                             m_edits.value(QStringLiteral("EdDefWsdl"))->text().trimmed(),
                             m_edits.value(QStringLiteral("EdDefReportMNSUrl"))->text().trimmed());
    m_dm.SetDepotPath(m_edits.value(QStringLiteral("EdDepotPath"))->text());
    m_dm.setArhPath(m_edits.value(QStringLiteral("EdArhPath"))->text());
    m_dm.setUrlNds(m_edits.value(QStringLiteral("eUrlNds"))->text());
    // The depot path is written to the DMTv section in both modes, after the data module has taken
    // it.
    m_dm.writeString(keys::kSectionDMTv, keys::kDepotPath, m_edits.value(QStringLiteral("EdDepotPath"))->text());

    if (m_mode == TTypeWork::twLocal) {
        m_dm.writeString(keys::kSectionFrmOpt, keys::kBuyerCountryCode,
                         m_edits.value(QStringLiteral("P1_04_BUYER_COUNTRY_CODE"))->text());
        // This is read back from the data module after setUrlNds above, so it stores what the
        // module kept.
        m_dm.writeString(keys::kSectionDMTv, keys::kUrlNds, m_dm.GetUrlNds());
        m_dm.writeString(keys::kSectionDMTv, keys::kTypeWork, QStringLiteral("Local"));
        m_dm.writeString(keys::kSectionDMTv, keys::kArhPath, m_dm.ArhPath());
    } else {
        m_dm.writeString(keys::kSectionDMTv, keys::kTypeWork, QStringLiteral("Service"));
        m_dm.writeString(keys::kSectionDMTv, keys::kDefWsdl, m_dm.DefWsdl());
        m_dm.writeString(keys::kSectionDMTv, keys::kDefUrl, m_dm.DefUrl());
        m_dm.writeString(keys::kSectionDMTv, keys::kDefReportMNSUrl, m_dm.DefReportMNSUrl());
        m_dm.writeString(keys::kSectionDMTv, kCaFileKey, QDir::fromNativeSeparators(caFile));
        const auto colors = listColors();
        for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
            // Each colour frame is stored as three keys named after its item, the same keys
            // colorFromFile reads.
            m_dm.writeString(keys::kSectionFrmOpt, it.key() + QStringLiteral("_ColorRow"), QString::number(it->rowColor));
            m_dm.writeString(keys::kSectionFrmOpt, it.key() + QStringLiteral("_ColorFont"), QString::number(it->fontColor));
            m_dm.writeString(keys::kSectionFrmOpt, it.key() + QStringLiteral("_fsBold"),
                             it->bold ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Colours go to the service only when a sender is set and a user id is known; they are
        // kept locally in any case.
        if (saveColorsToService && !m_dm.UserId().isEmpty())
            saveColorsToService(colors);
        // The open lists take the new colours now.
        TUserColorsNews::instance().announce(colors);
    }
    // Settings are flushed before the dialog closes, so the values are on disk when the caller
    // resumes.
    m_dm.settings().sync();
    accept();
}

} // namespace velaris::gui
