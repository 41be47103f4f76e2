// GTivona's main block.

#include "Application.h"
#include "CardSearch.h"
#include "CloseListener.h"
#include "Dialogs.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

int main(int argc, char** argv)
{
    // Before any thread, so that the search's workers give back the big members they read.
    SetUpSearchMemory();
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    // The program's "application window": it bears the title for the whole run, and the
    // updater of this folder reaches it, whatever runs from other folders.
    TCloseListener listener(ProgramFolder());
    QObject::connect(&listener, &TCloseListener::CloseRequested, [] { Guarded(CloseHandshake); });
    // A second GTivona on the same folder would empty the working folder under the first one.
    // Its message has only OK, so a close request still ends it. The lock is one that no
    // other user can open, so that nobody who may only read the folder can hold it.
    const TRunningLock folderLock(ProgramFolder());
    // Another user who may write the folder as well would empty the same TEMP: those who may
    // write it meet at a lock in it that only they can open; where it cannot be opened for
    // writing (a read-only install), nobody holds it.
    const TLock writersLock(ProgramFolder() + QStringLiteral(".GTivona.lock"), TLock::Open::Writers);
    if (folderLock.InUse() || writersLock.InUse()) {
        ShowMessage(QStringLiteral("Gorvalis Tivona už běží z této složky."));
        return 0;
    }

    // Before the windows are made, so that a big card folder is read while they are.
    StartReadingCardFolder();
    auto* form = new TForm1();
    // The dialogs, once each and in this order, kept for the whole run.
    SetForm = new TSetForm(form);
    AboutForm = new TAboutForm(form);
    AddForm = new TAddForm(form);
    DelForm = new TDelForm(form);
    FindForm = new TFindForm(form);
    PrintForm = new TPrintForm(form);
    form->show();
    return app.exec();
}
