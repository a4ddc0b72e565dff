#pragma once
// TFrmErrorLogic ("Ошибки проверки заявления"): the messages of a logic
// control in the grid GrdErrorsLogic over the table "logic_msgs", with the
// grid's exports ("в Excel" under the title "Declaration Errors", "в Word")
// and the list saved as a text file, one message a line.
#include <QDialog>

class QTableView;

namespace velaris {
class TDMTv;
class TLStrItem;
} // namespace velaris

namespace velaris::gui {

class TGridController;

class TFrmErrorLogic : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmErrorLogic(TDMTv &dm, QWidget *parent = nullptr);

    // Binds the grid to the table; none (an empty list) leaves it unbound.
    void ShowErrors(TLStrItem *table);
    QTableView *Grid() const { return m_grid; }
    TGridController *GridController() const { return m_controller; }

    // The messages as the grid shows them, one a line, into a file written
    // whole or not at all; false after the error box.
    bool SaveToTextFile(const QString &path);

private:
    void saveAs();

    TDMTv &m_dm;
    QTableView *m_grid;
    TGridController *m_controller;
};

} // namespace velaris::gui
