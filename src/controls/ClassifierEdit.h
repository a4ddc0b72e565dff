#pragma once
// TClSlMtEdit: the classifier field. It shows the chosen row's display text
// (LocateFieldName, as a rule "locate"), hands back the row's code (value,
// from ReturnFieldName), completes the text while the user types and opens
// the one drop-down list of the program (TSlPopMtForm) over the classifier's rows.
//
// The rows come from a named in-memory table that the field asks for each time
// it needs it (OnGetPopupDataSource; by default the table named TableName in
// the classifier source the window hands in). The field works on the table's current record: finding a row
// moves the table there, and Up/Down step from it.
#include "controls/PickEdit.h"
#include "document/LList.h"

#include <QColor>
#include <QPalette>
#include <QStringList>

#include <functional>

namespace velaris {
class TClassifierSource;
}

namespace velaris::gui {

class TClSlMtEdit : public TCustomPickEdit
{
    Q_OBJECT
public:
    enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
    Q_ENUM(TEditCharCase)

private:
    Q_PROPERTY(TEditCharCase charcase READ charcase WRITE setCharcase)
    Q_PROPERTY(QString TableName READ TableName WRITE setTableName)
    Q_PROPERTY(bool NewValues READ NewValues WRITE setNewValues)
    Q_PROPERTY(QString LocateFieldName READ LocateFieldName WRITE setLocateFieldName)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(QColor FocusColor READ FocusColor WRITE setFocusColor)
    Q_PROPERTY(QStringList ListData READ ListData NOTIFY listDataChanged)
    Q_PROPERTY(QStringList PopupColumns READ PopupColumns WRITE setPopupColumns)
    Q_PROPERTY(QString ReturnFieldName READ ReturnFieldName WRITE setReturnFieldName)
    Q_PROPERTY(QString value READ Value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(QStringList LocateFileds READ LocateFileds WRITE setLocateFileds)

public:
    // Asked for the classifier table each time the field needs it; leaves
    // dataSource as it is when there is none.
    using TOnGetPopupDataSource = std::function<void(QObject *sender, TLStrItem *&dataSource)>;

    explicit TClSlMtEdit(QWidget *parent = nullptr);
    ~TClSlMtEdit() override;

    // By default the table named TableName in the classifier source.
    TOnGetPopupDataSource OnGetPopupDataSource;
    void setClassifierSource(TClassifierSource *tables) { m_classifierSource = tables; }

    TEditCharCase charcase() const { return m_charcase; }
    void setCharcase(TEditCharCase c);
    QString TableName() const { return m_tableName; }
    void setTableName(const QString &name) { m_tableName = name; }
    bool NewValues() const { return m_newValues; }
    void setNewValues(bool on) { m_newValues = on; }
    QString LocateFieldName() const { return m_locateFieldName; }
    void setLocateFieldName(const QString &name) { m_locateFieldName = name; }
    // 0: no limit.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int length);
    // Invalid: the field keeps its own colour while focused.
    QColor FocusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &c) { m_focusColor = c; }
    // The chosen row as "column=value" lines in column order; empty when none.
    QStringList ListData() const { return m_listData; }
    QStringList PopupColumns() const { return m_popupColumns; }
    void setPopupColumns(const QStringList &columns) { m_popupColumns = columns; }
    QString ReturnFieldName() const { return m_returnFieldName; }
    void setReturnFieldName(const QString &name) { m_returnFieldName = name; }
    QStringList LocateFileds() const { return m_locateFileds; }
    void setLocateFileds(const QStringList &fields) { m_locateFileds = fields; }

    // The ReturnFieldName line of ListData (name compared without regard to
    // case, both sides trimmed); empty when there is none.
    QString Value() const;
    // Chooses the row whose ReturnFieldName column equals the value (letter
    // case ignored); the text and value become empty when no row has it.
    void setValue(const QString &value);

    // The classifier table, asked for through OnGetPopupDataSource.
    TLStrItem *PopupDataSource();

    // Search while typing, also run on demand (opening the list).
    void SearchText();
    // Opens the list for this field (list button, Alt+Down).
    void DropDown();
    // Adds the usual inner button, which opens and closes the list (EdShowCl).
    TPickButton *addListButton();
    // Makes a row of the table (in its view order) the chosen one and shows its text.
    void PickRow(int viewRow);

    // "name=value" lines of a table's current record, in column order.
    static QStringList RowData(const TMemTable &table);

Q_SIGNALS:
    // Raised when the field loses the focus (OnLocate).
    void OnLocate(velaris::TLStrItem *table);
    // Raised after each successful search while typing (OnLocatePartialKey).
    void OnLocatePartialKey(velaris::TLStrItem *table);
    void valueChanged(const QString &value);
    void listDataChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void enterField();
    void leaveField();
    void setListData(const QStringList &data);
    void chooseCurrent(const TMemTable &table);
    void showText(const QString &text);
    QString displayText(const TMemTable &table) const;
    QString applyCase(const QString &text) const;
    // The start of the selection, or the caret when nothing is selected.
    int caretPos() const;
    // How many characters the user may still add (MaxLength).
    int roomLeft() const;
    bool acceptsTyped(const QString &typed);
    void stepRow(int delta);

    TEditCharCase m_charcase = ecNormal;
    QString m_tableName;
    TClassifierSource *m_classifierSource = nullptr;
    bool m_newValues = true;
    QString m_locateFieldName = QStringLiteral("locate");
    int m_maxLength = 0;
    QColor m_focusColor;
    QStringList m_listData;
    QStringList m_popupColumns;
    QString m_returnFieldName = QStringLiteral("code");
    QStringList m_locateFileds;

    bool m_entered = false;
    QPalette m_savedPalette;
};

} // namespace velaris::gui
