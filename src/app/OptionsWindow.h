#pragma once
// TFrmOpt: the settings window ("Настройки"). The inspector mode edits the
// service addresses and the list colours, the payer mode its folders and the
// buyer's own data that new declarations start from.
#include "base/DataModule.h"
#include "app/ListColorFrame.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QComboBox;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

namespace velaris::gui {

class TFrmOpt : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmOpt(TDMTv &dm, QWidget *parent = nullptr);

    // Shows the tabs of a work mode.
    void applyTypeWork(TTypeWork mode);
    // Copies the data module's current values into the fields.
    void loadFromDataModule();

    // The status items of the list colours: (code, name) in the order of the status reference book.
    void setStatuses(const QList<QPair<QString, QString>> &statuses);
    // Colours the signed-in user keeps on the service, by item name; they win over the file.
    void setServiceColors(const QMap<QString, TListColor> &colors);
    // Called after a successful save in the inspector mode, to keep the colours on the service.
    std::function<void(const QMap<QString, TListColor> &)> saveColorsToService;

    QMap<QString, TListColor> listColors() const;
    QString standardVatRate() const;
    void setStandardVatRate(const QString &rate);

    static QString vatRateError() { return QStringLiteral("неверно указана ставка НДС"); }
    static QString caFileError(const QString &path)
    {
        return QStringLiteral("Файл сертификатов не найден или не читается:\n") + path;
    }

public Q_SLOTS:
    // "Сохранить": validates, then writes; stays open when something is wrong.
    void save();

private:
    QWidget *buildServiceTab();
    QWidget *buildColorsTab();
    QWidget *buildLocalFoldersTab();
    QWidget *buildBuyerTab();
    QLineEdit *addEdit(QWidget *parent, const QString &name);
    // An edit with a "…" button ("Btn" + the edit's name); the button asks
    // choose, given what is typed, and an answer that is not empty replaces it.
    QWidget *browseRow(QLineEdit *edit, std::function<QString(const QString &typed)> choose);
    // Rows whose button opens a folder chooser or a file chooser.
    QWidget *folderRow(QLineEdit *edit);
    QWidget *fileRow(QLineEdit *edit, const QString &title, const QString &filter);
    void restoreStoredValues();
    void saveStoredValues();
    void rebuildColorFrames();
    TListColor colorFromFile(const QString &name) const;
    // The standard VAT rate as "20.00", or empty when it is no positive number.
    static QString parseVatRate(const QString &text);

    TDMTv &m_dm;
    TTypeWork m_mode = TTypeWork::twUnknown;
    QTabWidget *m_tabs;
    QWidget *m_serviceTab, *m_colorsTab, *m_localFoldersTab, *m_buyerTab;
    QVBoxLayout *m_colorsLayout = nullptr;
    QList<QPair<QString, QString>> m_statuses;
    QMap<QString, TListColor> m_serviceColors;
    QList<TListColorFrame *> m_colorFrames;
    QMap<QString, QLineEdit *> m_edits;
    QComboBox *m_certLocate = nullptr;
};

} // namespace velaris::gui
