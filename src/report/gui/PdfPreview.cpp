#include "report/gui/PdfPreview.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace velaris::gui {

TPdfPreview::TPdfPreview(QWidget *parent) : QWidget(parent), m_document(new QPdfDocument(this)), m_view(new QPdfView(this))
{
    setObjectName(QStringLiteral("PdfPreview"));
    m_view->setObjectName(QStringLiteral("PdfView"));
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

bool TPdfPreview::Show(const QString &path)
{
    m_path = path;
    if (m_document->load(path) == QPdfDocument::Error::None)
        return true;
    Clear();
    return false;
}

void TPdfPreview::Clear()
{
    m_document->close();
    m_path.clear();
}

int TPdfPreview::PageCount() const { return m_document->pageCount(); }

} // namespace velaris::gui
