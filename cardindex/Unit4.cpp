/*
 * Asks to confirm deleting the open card's archive, and deletes it on "Ano" or Enter, while "Ne"
 * or Esc closes the dialog. DeleteCard works on the global CardPath. It then refreshes the main
 * window's file list and clears the open and modified flags, so the main window's controls show
 * the no-card state.
 */
#include "Unit4.h"

#include "Application.h"
#include "DialogSupport.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "Unit1.h"

TDelForm* DelForm = nullptr;

TDelForm::TDelForm(QWidget* parent) : TDialogForm(parent)
{
    SetupFixedDialog(this, QStringLiteral("Odstranit ?"), 254, 93);
    Label7 = DialogHeading(this, QStringLiteral("Opravdu chcete odstranit:"), QRect(8, 6, 238, 22));
    Label7->setWordWrap(true);
    Label1 = new QLabel(this);
    Label1->setGeometry(8, 30, 238, 20);
    SpeedButton3 = DialogButton(this, QStringLiteral("Ano"), QStyle::SP_DialogYesButton, QRect(78, 58, 80, 28));
    SpeedButton1 = DialogButton(this, QStringLiteral("Ne"), QStyle::SP_DialogNoButton, QRect(166, 58, 80, 28));
    connect(SpeedButton3, &QToolButton::clicked, this, [] { Guarded(DeleteCard); });
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::close);
}

void TDelForm::FormShow()
{
    Label1->setText(FileNamePart(CardPath));
}

void TDelForm::FormKeyPress(QChar key)
{
    if (key == u'\r')
        DeleteCard();
    if (key == QChar(27))
        close();
}

void DeleteCard()
{
    // Shared start of both error messages; each appends its own ending after the quoted path.
    const QString message = QStringLiteral("Chyba: soubor \"") + CardPath;
    if (!FileExists(CardPath)) {
        ShowMessage(message + QStringLiteral("\" neexistuje."));
        return;
    }
    DeleteFile(CardPath);
    Form1->List->Update();
    CardOpen = false;
    // Nothing is left to save or to ask about.
    CardModified = false;
    UpdateCardControls();
    DelForm->close();
    // The existence check runs again after the dialog has closed, so a file still present after
    // the delete is reported.
    if (FileExists(CardPath))
        ShowMessage(message + QStringLiteral("\" stále existuje."));
}
