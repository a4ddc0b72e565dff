#pragma once
// What the declaration model needs from the window: controls found by name and
// read or written through one small interface, and sub-windows of records. The
// widget side lives in velaris_gui; with no host the model keeps its values itself.
#include <QString>
#include <QStringView>
#include <cstdint>

namespace velaris {

class TLStrItem;
class TMnsObject;

// The error colour of a field and the normal one (BGR integers, as stored).
inline constexpr uint32_t kErrorColour = 14013951;
inline constexpr uint32_t kNormalColour = 16777215;
// The window's own colour: the contract check boxes go back to it when the
// errors are cleared, and values copied from the payer's defaults are tinted with it.
inline constexpr uint32_t kWindowColour = 13359819;

class TControlBinding
{
public:
    enum class Kind { Text, Grid, Radio, Check, Classif, Other };

    virtual ~TControlBinding() = default;
    virtual Kind kind() const = 0;
    virtual QString objectName() const = 0;

    // Text and date edits.
    virtual QString text() const { return {}; }
    virtual void setText(const QString &) {}

    // Grids: cells by column and row; rows before fixedRows() are headers.
    virtual int fixedRows() const { return 0; }
    virtual int rowCount() const { return 0; }
    virtual void setRowCount(int) {}
    virtual QString cell(int, int) const { return {}; }
    // The cell's text without a copy, valid until the grid changes (empty past
    // the last row); false when the grid cannot give one (cell() then answers).
    virtual bool cellView(int, int, QStringView *) const { return false; }
    virtual void setCell(int, int, const QString &) {}
    // The same from a text that need not outlive the call.
    virtual void setCellText(int col, int row, QStringView text) { setCell(col, row, text.toString()); }
    // A cell of a data row (0: the first row after the fixed ones); the grid
    // grows to the row when it is set. One call for what a table's value needs.
    virtual void setDataCell(int col, int dataRow, QStringView text)
    {
        const int row = dataRow + fixedRows();
        if (row >= rowCount())
            setRowCount(row + 1);
        setCellText(col, row, text);
    }
    // The same from Latin-1 (ASCII) characters: most values of a file are.
    virtual void setDataCellLatin1(int col, int dataRow, QLatin1StringView text)
    {
        setDataCell(col, dataRow, QString(text));
    }
    virtual bool dataCellView(int col, int dataRow, QStringView *text) const
    {
        return cellView(col, dataRow + fixedRows(), text);
    }
    virtual void removeRow(int) {}
    // Empties the data cells of a row; headers and column numbers stay.
    virtual void clearRow(int) {}
    // Writes the column headers again from the grid's own header list.
    virtual void restoreHeaders() {}
    virtual int tag() const { return 0; }
    virtual void setTag(int) {}

    // Radio groups (-1: none chosen).
    virtual int itemIndex() const { return -1; }
    virtual void setItemIndex(int) {}

    // Check boxes.
    virtual bool checked() const { return false; }
    virtual void setChecked(bool) {}

    // Classifier fields: the code value; the reference table and whether free values are taken.
    virtual QString value() const { return {}; }
    virtual void setValue(const QString &) {}
    virtual void setClassifier(const QString &, bool, TLStrItem *) {}

    // The error mark: background colour and hint; false when the control has none.
    virtual bool setErrorMark(const QString &, uint32_t) { return false; }

    // Many changes follow (a whole declaration is read); the control may hold its repaints.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
};

class TControlHost
{
public:
    virtual ~TControlHost() = default;
    // A control by name, case-insensitive, depth-first among the host's children;
    // nullptr when there is none. The binding stays valid while the host lives.
    virtual TControlBinding *FindControl(const QString &name) = 0;
    // A sub-window of the class named for a record's child, placed below the
    // host's existing ones; nullptr when no such class is registered.
    virtual TControlHost *CreateSubWindow(const QString &className, TMnsObject *owner) = 0;
    // Frees a sub-window made by CreateSubWindow, with its controls.
    virtual void FreeSubWindow(TControlHost *sub) = 0;
    // Around a whole declaration being read or cleared.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    // Changes whenever a name may find another control than before (sub-windows
    // come and go); while it stays, FindControl gives for a name what it gave.
    // 0: not kept, every name is looked up again.
    virtual uint64_t LookupGeneration() const { return 0; }
};

} // namespace velaris
