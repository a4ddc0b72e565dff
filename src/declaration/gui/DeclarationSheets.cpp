// The declaration window's lists of specifications and its additional sheets.
#include "declaration/gui/DeclarationWindow.h"

#include "base/DataModule.h"
#include "declaration/MnsDocument.h"
#include "declaration/gui/AdditionalSheet.h"
#include "declaration/gui/DeclarationForm.h"
#include "declaration/gui/SpecificationLists.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace velaris::gui {

void TFormTv::wireSheets()
{
    m_contractLists = new TSpecificationLists(this, [this] { return m_readOnly; }, [this] { return VersionReason(); });
    // The window's own lists belong to the declaration; a sheet's to its contract.
    m_contractLists->Attach(m_content, [this] { return m_root.get(); });
    m_sheets = new TAdditionalSheets(m_content, *m_contractLists, [this] { return m_root.get(); }, [this] { return m_readOnly; }, [this] {
        // Once the new sheet is laid out.
        QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });
    });
}

QWidget *TFormTv::makeSheet(QWidget *area)
{
    TFrmDeclAdd *sheet = MakeAdditionalSheet(area, &m_dm);
    if (m_sheets)
        m_sheets->Adopt(sheet);
    return sheet;
}

void TFormTv::AddFrameObjectA() { m_sheets->AddFrameObjectA(); }

void TFormTv::applySheetsReadOnly(bool on)
{
    TSpecificationLists::SetReadOnly(m_content, on);
    m_content->findChild<QWidget *>(QStringLiteral("BtnAddSheet"))->setEnabled(!on);
    for (TFrmDeclAdd *sheet : m_content->findChildren<TFrmDeclAdd *>())
        sheet->SetReadOnly(on);
}

} // namespace velaris::gui
