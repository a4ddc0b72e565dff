#pragma once
// The two windows of a grid's columns ("Установка полей таблицы"): the column
// chooser TFrmSelCols (shown columns, their order and fonts) and the
// multi-column sort TFrmSelSortCols. Both move items between two lists by
// buttons or by dragging.
#include "grid/GridSettings.h"
#include "grid/GridSort.h"

#include <QDialog>
#include <QFont>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace velaris::gui {

// The shared part: a left list, a right list and the buttons between them.
// Items carry their field name in Qt::UserRole.
class TFrmTwoLists : public QDialog
{
    Q_OBJECT
public:
    QListWidget *leftList() const { return m_left; }
    QListWidget *rightList() const { return m_right; }
    // The field names of the right list, in order.
    QStringList rightFields() const;

protected:
    TFrmTwoLists(const QString &leftTitle, const QString &rightTitle, QWidget *parent);
    static QListWidgetItem *makeItem(const QString &title, const QString &field);
    QWidget *extrasArea() const { return m_extras; }
    QWidget *buttonArea() const { return m_buttons; }

public Q_SLOTS:
    void updateButtons();

private:
    void moveSelected(QListWidget *from, QListWidget *to);
    void moveAll(QListWidget *from, QListWidget *to);
    void moveCurrent(int delta);

    QListWidget *m_left, *m_right;
    QPushButton *m_add, *m_addAll, *m_remove, *m_removeAll, *m_up, *m_down;
    QWidget *m_extras;
    QWidget *m_buttons;
};

class TFrmSelCols : public TFrmTwoLists
{
    Q_OBJECT
public:
    // The store's rows of the grid fill the lists; fonts start from the first shown column.
    TFrmSelCols(TGridSettings &store, const QString &grid, QWidget *parent = nullptr);

    QString gridFontText() const { return m_font.toText(); }
    QString headerFontText() const { return m_headerFont.toText(); }
    void setGridFont(const TGridFont &font) { m_font = font; }
    void setHeaderFont(const TGridFont &font) { m_headerFont = font; }

public Q_SLOTS:
    // "Сохранить": refused with an empty right list; otherwise the store takes
    // the shown fields, its file is written and the window closes.
    void save();

private:
    void pickFont(bool header);

    TGridSettings &m_store;
    QString m_grid;
    TGridFont m_font;
    TGridFont m_headerFont;
};

class TFrmSelSortCols : public TFrmTwoLists
{
    Q_OBJECT
public:
    // columns: (field, title) of the grid's columns; the fields of the sort
    // in force start in the right list.
    TFrmSelSortCols(const QList<QPair<QString, QString>> &columns, const TGridSort &current, QWidget *parent = nullptr);

    TGridSort result() const;

private:
    QRadioButton *m_asc, *m_desc;
};

} // namespace velaris::gui
