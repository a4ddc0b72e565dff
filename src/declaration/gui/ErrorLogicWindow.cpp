/*
 * Shows a logic control's messages in a read-only, word-wrapped grid driven by a grid controller.
 * The Excel and Word buttons hand the grid to the controller's exports, and the save button writes
 * the message column to a text file. ShowErrors binds the controller to a table and fits the rows
 * to their text. saveAs asks for a path in the controller's export folder and passes it to
 * SaveToTextFile, which finds the message column by its field name through the controller's proxy.
 */
#include "declaration/gui/ErrorLogicWindow.h"

#include "base/DataModule.h"
#include "common/Messenger.h"
#include "document/LList.h"
#include "document/TableModel.h"
#include "grid/GridView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

namespace velaris::gui {

namespace {

// Object name of the grid, also given to the controller as the grid's name.
const QString kGrid = QStringLiteral("GrdErrorsLogic");
// SaveToTextFile finds its column by this field name, not by position.
const QString kMessageField = QStringLiteral("Ошибка");

// Each button gets an object name, so it can be found by name.
QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

TFrmErrorLogic::TFrmErrorLogic(TDMTv &dm, QWidget *parent) : QDialog(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmErrorLogic"));
    setWindowTitle(QStringLiteral("Ошибки проверки заявления"));
    setSizeGripEnabled(true);
    auto *v = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(kGrid);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Word wrap, together with resizeRowsToContents in ShowErrors, lets long messages take several
    // lines.
    m_grid->setWordWrap(true);
    m_grid->verticalHeader()->hide();
    // The controller must exist before the button lambdas below can run, since they all go through
    // it.
    m_controller = new TGridController(m_grid, kGrid, dm, this);
    v->addWidget(m_grid, 1);

    auto *bar = new QHBoxLayout;
    QPushButton *excel = button("BtnExcel", QStringLiteral("в Excel"), this);
    QPushButton *word = button("BtnWord", QStringLiteral("в Word"), this);
    QPushButton *save = button("BtnSaveTxt", QStringLiteral("Сохранить"), this);
    save->setToolTip(QStringLiteral("Сохранить список в текстовый файл"));
    QPushButton *close = button("BtnClose", QStringLiteral("Закрыть"), this);
    bar->addWidget(excel);
    bar->addWidget(word);
    bar->addWidget(save);
    bar->addStretch(1);
    bar->addWidget(close);
    v->addLayout(bar);
    // Only the Excel export is given a title argument.
    connect(excel, &QPushButton::clicked, this, [this] { m_controller->exportGrid(TExportFormat::Excel, QStringLiteral("Declaration Errors")); });
    connect(word, &QPushButton::clicked, this, [this] { m_controller->exportGrid(TExportFormat::Word); });
    connect(save, &QPushButton::clicked, this, &TFrmErrorLogic::saveAs);
    // Closing accepts the dialog, so exec reports Accepted whether or not anything was saved.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 420);
}

void TFrmErrorLogic::ShowErrors(TLStrItem *table)
{
    m_controller->setTable(table);
    m_grid->resizeRowsToContents();
}

bool TFrmErrorLogic::SaveToTextFile(const QString &path)
{
    const QAbstractItemModel *model = m_grid->model();
    // Stays -1 when no model is bound or no column carries the message field; then no rows are
    // written and the file is created empty. With duplicate columns the last one wins.
    int column = -1;
    for (int c = 0; model && c < model->columnCount(); ++c)
        if (m_controller->proxy()->fieldNameOf(c) == kMessageField)
            column = c;
    QByteArray bytes;
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        bytes += model->index(r, column).data().toString().toUtf8() + '\n';
    QSaveFile f(path);
    // QSaveFile replaces the target only on commit, so a failed open, short write or commit leaves
    // any earlier file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ShowMsg(QStringLiteral("Ошибка сохранения файла: ") + QDir::toNativeSeparators(path), TMsgKind::Error);
        return false;
    }
    return true;
}

void TFrmErrorLogic::saveAs()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить список ошибок"), m_controller->exportFolder(),
                       QStringLiteral("*.txt (*.txt);;*.* (*)"));
    dialog.setObjectName(QStringLiteral("DlgSaveErrors"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets ".txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The result is ignored because SaveToTextFile has already shown the error box.
    SaveToTextFile(dialog.selectedFiles().constFirst());
}

} // namespace velaris::gui
