// The updater's main block.

#include "Application.h"
#include "Unit1.h"

int main(int argc, char** argv)
{
    // Read before the toolkit takes the options it knows out of the command line.
    CommandLineArgument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gtupdt"));
    auto* form = new TForm1();
    form->show();
    return app.exec();
}
