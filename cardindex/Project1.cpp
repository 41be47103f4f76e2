// GTivona's main block.

#include "Application.h"
#include "CloseListener.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    // The program's "application window": it bears the title for the whole run.
    TCloseListener listener(ProgramTitle);
    QObject::connect(&listener, &TCloseListener::CloseRequested, [] { Guarded(CloseHandshake); });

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
