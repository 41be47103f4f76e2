// GTivona's main block.

#include "Application.h"
#include "CloseListener.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    // The program's "application window": it bears the title for the whole run.
    TCloseListener listener(ProgramTitle);
    QObject::connect(&listener, &TCloseListener::CloseRequested, [] { Guarded(CloseHandshake); });

    auto* form = new TForm1();
    // Dialogs are created here, once each, in their fixed order.
    form->show();
    return app.exec();
}
