/*
 * Asks for the name of a new card and creates its file. The Add button and Enter both run
 * CreateCard, a free function that reaches the dialog through the global AddForm, so AddForm must
 * point at the dialog in use. CreateCard rejects names with forbidden characters, empty names and
 * names already in FilesDir under any letter case. Otherwise it writes the archive file name.tvn,
 * refreshes the main window's card list and closes the dialog.
 */
#include "Unit3.h"

#include "Application.h"
#include "DialogSupport.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "Unit1.h"
#include "VclControls.h"

TAddForm* AddForm = nullptr;

const QString ForbiddenNameMessage = QStringLiteral("Název nesmí obsahovat / * \\ : \" < >  ? | ");

// An empty name returns false, so CreateCard catches emptiness with its own test.
bool HasForbiddenCharacter(const QString& name)
{
    // Tested one by one, in this order.
    for (QChar c : QStringLiteral("/*\\:\"<>?|")) {
        if (name.contains(c))
            return true;
    }
    return false;
}

TAddForm::TAddForm(QWidget* parent) : TDialogForm(parent)
{
    SetupFixedDialog(this, QStringLiteral("Nový soubor"), 256, 80);
    Label7 = DialogHeading(this, QStringLiteral("Jméno:"), QRect(8, 12, 70, 20));
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(80, 10, 168, 22);
    // A name is a file name: every character stays, but a line break would go into it.
    SetOneLine(Edit1);
    SpeedButton2 = DialogButton(this, QStringLiteral("Přidat"), QStyle::SP_DialogApplyButton, QRect(80, 44, 80, 28));
    SpeedButton3 = DialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, QRect(168, 44, 80, 28));
    connect(SpeedButton2, &QToolButton::clicked, this, [] { Guarded(CreateCard); });
    connect(SpeedButton3, &QToolButton::clicked, this, &QDialog::close);
    Edit1->clear();
}

void TAddForm::FormShow()
{
    // The field is cleared on each show, so the last name typed does not come back.
    Edit1->clear();
    Edit1->setFocus();
}

void TAddForm::FormKeyPress(QChar key)
{
    if (key == u'\r')
        CreateCard();
    if (key == QChar(27))
        close();
}

void CreateCard()
{
    const QString name = AddForm->Edit1->text();
    // With the checks in this order, a name such as "a?" gets the forbidden-character message even
    // though it is not empty.
    if (HasForbiddenCharacter(name)) {
        ShowMessage(ForbiddenNameMessage);
        return;
    }
    const QString path = FilesDir + name + QStringLiteral(".tvn");
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("Zadejte název souboru!"));
        return;
    }
    // One card whatever the letter case of its file name.
    if (!FindFileNoCase(FilesDir, name + QStringLiteral(".tvn")).isEmpty()) {
        ShowMessage(QStringLiteral("Soubor: \"") + name + QStringLiteral("\" již existuje!"));
        return;
    }
    // No entries are added before saving.
    IOutArchive writer = CreateOutArchive();
    writer->SetProperty(QStringLiteral("X"), 3);
    writer->SaveToFile(path);
    // The new card is only listed, not opened, so CardOpen stays as it was.
    Form1->List->Update();
    // Only success closes the dialog. Each failed check returns with it open, so the name can be
    // corrected.
    AddForm->close();
}
