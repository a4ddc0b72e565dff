/*
 * Wraps one TClSlMtEdit set up for the status book that returns its code field, with a clear
 * button and a list button. The frame exposes the chosen code as its text.
 */
#include "controls/SprItemFrame.h"

#include "controls/ClassifierLookup.h"

#include <QHBoxLayout>
#include <QStyle>

namespace velaris::gui {

TFrmSprItem::TFrmSprItem(QWidget *parent) : QFrame(parent), m_ed(new TClSlMtEdit(this))
{
    m_ed->setObjectName(QStringLiteral("Ed"));
    m_ed->setTableName(QStringLiteral("status"));
    m_ed->setNewValues(true);
    m_ed->setLocateFieldName(QStringLiteral("locate"));
    m_ed->setPopupColumns({QStringLiteral("locate")});
    m_ed->setReturnFieldName(QStringLiteral("code"));
    // Two buttons that look and are named apart: one empties the criterion,
    // the other opens the book's list.
    TPickButton *clear = m_ed->addButton(style()->standardIcon(QStyle::SP_LineEditClearButton), ClearCodeCl,
                                         QStringLiteral("BtnClear"));
    clear->setToolTip(QStringLiteral("Очистить"));
    m_ed->addListButton();
    // Focus given to the frame goes to the field.
    setFocusProxy(m_ed);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ed);
}

QString TFrmSprItem::text() const
{
    static const QString prefix = QStringLiteral("code=");
    // Takes the first ListData line that starts with "code=" in any case: "CODE=12" gives "12",
    // and no such line gives an empty string.
    for (const QString &line : m_ed->ListData())
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

} // namespace velaris::gui
