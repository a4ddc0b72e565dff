#pragma once
#include <QDialog>

namespace velaris::gui {

// TAboutBox: "О программе".
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(const QString &version, QWidget *parent = nullptr);
};

} // namespace velaris::gui
