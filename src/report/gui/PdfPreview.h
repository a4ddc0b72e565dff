#pragma once
// A printed form shown inside a window: the PDF in Qt PDF's view, pages one
// under another, fitted to the width.
#include <QWidget>

class QPdfDocument;
class QPdfView;

namespace velaris::gui {

class TPdfPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TPdfPreview(QWidget *parent = nullptr);
    // Shows the file; false when it cannot be read as PDF (the view is emptied).
    bool Show(const QString &path);
    void Clear();
    QString FileName() const { return m_path; }
    int PageCount() const;
    QPdfDocument *Document() const { return m_document; }

private:
    QPdfDocument *m_document;
    QPdfView *m_view;
    QString m_path;
};

} // namespace velaris::gui
