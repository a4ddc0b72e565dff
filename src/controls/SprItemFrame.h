#pragma once
// TFrmSprItem: a frame with one classifier field Ed, used by the search
// criteria panel. The frame's text is the chosen code, so that the panel rule
// reads the frame as one item; writing the text chooses the row of that code.
#include "controls/ClassifierEdit.h"

#include <QFrame>

namespace velaris::gui {

class TFrmSprItem : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE setTableName)
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit TFrmSprItem(QWidget *parent = nullptr);

    TClSlMtEdit *Ed() const { return m_ed; }
    QString TableName() const { return m_ed->TableName(); }
    void setTableName(const QString &name) { m_ed->setTableName(name); }
    // The "code" line of the field's ListData.
    QString text() const;
    void setText(const QString &code) { m_ed->setValue(code); }

private:
    TClSlMtEdit *m_ed;
};

} // namespace velaris::gui
