#pragma once
// A list grid put together: the table's model seen through TGridProxy (sorted,
// titled, coloured) in a QTableView, with the stored column layout, the
// title-click sort and the pop-up menu of every list ("Экспорт в Word",
// "Экспорт в Excel", "Экспорт в CSV", "Выбор полей", "Сортировка по
// нескольким полям"). TGridController does the wiring for one view.
#include "grid/GridExport.h"
#include "grid/GridSettings.h"
#include "grid/GridSort.h"
#include "grid/RowColors.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QTableView;

namespace velaris {
class TDMTv;
class TLStrItem;
}

namespace velaris::gui {

QColor ColorOfStored(int stored);   // 0x00BBGGRR -> colour
QFont FontOfGridFont(const TGridFont &font, const QFont &base = QFont());
TGridFont GridFontOf(const QFont &font, int color = 0);

class TGridProxy : public TGridSortProxy
{
    Q_OBJECT
public:
    explicit TGridProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;

    // Titles, fonts and alignments of the layout's rows.
    void setColumnLayout(const QList<TGridColumn> &columns);
    // The font a column shows (the store's text form); empty when the grid's own.
    QString columnFontText(int sourceColumn) const;
    QString headerFontText(int sourceColumn) const;

    void setRowColors(const TRowColors &colors, TRowColorRule rule);
    TRowColorRule rowColorRule() const { return m_rule; }
    const TRowColors &rowColors() const { return m_colors; }
    // The paint of a row of the view (for tests and the card view).
    TRowPaint rowPaint(int proxyRow) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct ColumnLook {
        QString font, fontHeader;
        int align = gaLeft, alignHeader = gaCenter;
    };
    void resolveRuleFields();
    const ColumnLook *lookOf(int sourceColumn) const;

    QHash<QString, ColumnLook> m_looks; // folded field name
    TRowColors m_colors;
    TRowColorRule m_rule = TRowColorRule::None;
    int m_statusField = -1, m_rateField = -1, m_paymentCodeField = -1, m_paField = -1;
};

class TGridController : public QObject
{
    Q_OBJECT
public:
    // layoutName: the name the column layout is stored under ("SearchRB" ...);
    // the exports are named after it unless setExportName says otherwise.
    TGridController(QTableView *view, const QString &layoutName, TDMTv &dm, QObject *parent = nullptr);
    ~TGridController() override;

    // Exported files open in the desktop's program for their type; tests switch it off.
    static void setOpenExportedFiles(bool open);
    static bool openExportedFiles();

    QTableView *view() const { return m_view; }
    TGridProxy *proxy() const { return m_proxy; }
    TDMTv &dm() const { return m_dm; }

    // The table model shown (the proxy sits between it and the view); the
    // stored layout and the stored sort are applied.
    void setSourceModel(QAbstractItemModel *model);
    void setTable(TLStrItem *item);

    const QString &layoutName() const { return m_layoutName; }
    // Another layout (the search kinds): the current one is saved first.
    void switchLayout(const QString &layoutName);
    void setExportName(const QString &name) { m_exportName = name; }
    QString exportName() const { return m_exportName.isEmpty() ? m_layoutName : m_exportName; }
    // The window keeps its own title-click routine / its own pop-up menu
    // (then it adds the actions below to it).
    void setTitleClickSort(bool on) { m_titleClickSort = on; }
    void setPopupMenu(bool on);
    // Where "SortFields"/"SortAsc" are kept (the window's settings section).
    void setSettingsSection(const QString &section) { m_section = section; }

    // Applies the stored layout (defaults for a grid seen first) to the view.
    void applyLayout();
    // Saves the view's layout into the store and writes its file. Also done by
    // itself when the view's window closes.
    bool saveLayout();

    void setRowColors(const TRowColors &colors, TRowColorRule rule);
    // The colours of the settings file with the user's colours of the service over them.
    void loadRowColors(TRowColorRule rule, const TRowColors &serviceColors = {});

    // The sort in force (and restore the stored one).
    void setGridSort(const TGridSort &sort, bool store = true);
    void restoreGridSort();

    // The pop-up menu items (object names ActExportWord, ActExportExcel,
    // ActExportCsv, ActSelCols, ActSortCols, ActOptimalWidth).
    QAction *exportWordAction() const { return m_actWord; }
    QAction *exportExcelAction() const { return m_actExcel; }
    QAction *exportCsvAction() const { return m_actCsv; }
    QAction *selColsAction() const { return m_actSelCols; }
    QAction *sortColsAction() const { return m_actSortCols; }
    QAction *optimalWidthAction() const { return m_actOptimalWidth; }
    // The grid's pop-up menu (the owner may add its own items).
    QMenu *menu() const { return m_menu; }

    // The export of what the view shows, in its order, under the first free
    // name; the path written, or empty after a message. Excel goes to the
    // temporary folder and opens; Word and CSV go to exportFolder() and the
    // message names the file.
    QString exportGrid(TExportFormat format, const QString &name = {});
    TExportData exportData() const;
    // "Экспорт" in the home folder (made when missing).
    QString exportFolder() const;
    // True while the view shows a layout that is not the user's (the answer
    // did not fit it); such a layout is never saved.
    bool borrowedLayout() const { return m_borrowedLayout; }

public Q_SLOTS:
    bool chooseColumns();
    bool chooseSort();
    // "Оптимальный размер колонок".
    void fitColumns();

Q_SIGNALS:
    void layoutApplied();
    void sorted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void titleClicked(int logicalIndex);
    void showMenu(const QPoint &pos);
    QStringList tableFields() const;
    void openFile(const QString &path);
    void fitTitles();

    QTableView *m_view;
    QString m_layoutName;
    QString m_exportName;
    QString m_section = QStringLiteral("Grids");
    bool m_titleClickSort = true;
    TDMTv &m_dm;
    TGridProxy *m_proxy;
    QPointer<QAbstractItemModel> m_source;
    QPointer<QWidget> m_watchedWindow;
    QMenu *m_menu;
    QAction *m_actWord, *m_actExcel, *m_actCsv, *m_actSelCols, *m_actSortCols, *m_actOptimalWidth;
    bool m_borrowedLayout = false;
};

} // namespace velaris::gui
