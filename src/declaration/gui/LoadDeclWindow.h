#pragma once
// Tfrmloaddecl ("Загрузка заявления из файла"): the inspector mode's loading
// of a payer's declaration file. The file is read into the declaration
// window, its checksum compared with the one the payer gave, and the service
// asked about the buyer's inspection, duplicates and unreliable payers; a
// declaration that passes is then registered from the declaration window.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace velaris {
class TDMTv;
class TServiceClient;
} // namespace velaris

namespace velaris::gui {

class TFormTv;

class TfrmLoadDecl : public QDialog
{
    Q_OBJECT
public:
    TfrmLoadDecl(TDMTv &dm, TServiceClient &service, TFormTv &form, QWidget *parent = nullptr);

    void setFileName(const QString &path);
    QString fileName() const;
    // The file button: the open dialog in "PathOpen".
    void ChooseFile();
    // "Загрузить": true when the declaration was accepted (the window then closes with OK).
    bool Load();
    // The checksum computed at the last load (its digits).
    QString computedChecksum() const { return m_computed; }

private:
    void updateButtons();
    bool serviceChecks();

    TDMTv &m_dm;
    TServiceClient &m_service;
    TFormTv &m_form;
    QLineEdit *m_file;
    QLineEdit *m_checksum;
    QPushButton *m_load;
    QString m_computed;
};

// After the window closed with OK: a presentation type "2" becomes "1", and the
// declaration window opens modally, editable only with right 2.
void ShowLoadedDeclaration(TFormTv &form, TDMTv &dm);

} // namespace velaris::gui
