// The updater as the tests run it: the shipped window and steps, with the addresses on
// 127.0.0.1 at the port of the test's own server, the test's public key, an optional
// shorter step and shorter limits for slow transfers, every visible change written to the
// output, and commands read from the input ("click ok", "click ne", "click ano", "close").

#include "Application.h"
#include "BuildSignature.h"
#include "Dialogs.h"
#include "Unit1.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void writeLine(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void runCommand(const QByteArray& command)
{
    // Only what the user could click: a strip that is not shown takes no click.
    if (command == "click ok" && Form1->OkPanel->isVisible())
        Form1->OkPanel->Click();
    else if (command == "click ne" && Form1->Label2->isVisible())
        Form1->Label2->Click();
    else if (command == "click ano" && Form1->Label1->isVisible())
        Form1->Label1->Click();
    else if (command == "close")
        Form1->close();
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLineArgument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(qgetenv("GTUPDT_TEST_PORT"));
    VersionFileAddress = address + QStringLiteral("/gtivon/ver.php");
    DownloadAddress = address + QStringLiteral("/DOWNLOAD/gtivonexe.php");
    UpdatePublicKey = BuildSignature::FromHex(qgetenv("GTUPDT_TEST_PUBLIC_KEY"), BuildSignature::PublicKeySize);
    if (const int step = qEnvironmentVariableIntValue("GTUPDT_TEST_STEP_MS"))
        StepMs = step;
    // Stalled and slow transfers fail within a test's patience.
    if (const int seconds = qEnvironmentVariableIntValue("GTUPDT_TEST_LOW_SPEED_TIME"))
        VersionFileLimits.lowSpeedSeconds = ProgramFileLimits.lowSpeedSeconds = seconds;
    if (const int seconds = qEnvironmentVariableIntValue("GTUPDT_TEST_VERSION_TIME_LIMIT"))
        VersionFileLimits.totalSeconds = seconds;
    if (const int seconds = qEnvironmentVariableIntValue("GTUPDT_TEST_PROGRAM_TIME_LIMIT"))
        ProgramFileLimits.totalSeconds = seconds;
    UpdaterTrace = writeLine;

    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gtupdt"));
    auto* form = new TForm1();
    form->show();

    // Commands come in while the window dispatches events, as clicks would.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            Guarded([&] { runCommand(command); });
        }
    });
    // The boxes shown, as they open.
    RecordShownBoxes();
    qsizetype boxesWritten = 0;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        for (; boxesWritten < ShownBoxes().size(); ++boxesWritten) {
            const ShownBox& box = ShownBoxes()[boxesWritten];
            writeLine(QStringLiteral("box %1|%2|%3").arg(int(box.kind)).arg(box.caption, box.text));
        }
    });
    boxes.start(20);
    return app.exec();
}
