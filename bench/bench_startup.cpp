// Start-up of the real GTivona on Qt's offscreen platform, in a program folder of its own,
// with no cards and with 10,000 cards (bench_startup --cards N: with N), started once from the program folder and once
// from the card folder as the current folder. Each run lasts from the start of the process until it has ended through
// the close request, which the program handles from its event loop: start-up, one turn of the loop and the exit
// routine. Prints the medians of time and peak memory, and for each current folder the ratio of the cards to none.
//
// Each is measured in C.UTF-8, where the list sorts by case-folded texts, and in
// cs_CZ.UTF-8, where it sorts by the collator. The Czech locale is generated when it is
// missing and the bench runs as root (localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8, from the
// locales package); otherwise it is left out with that advice.

#include "BenchSupport.h"
#include "CloseListener.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRuns = 15;

struct Run {
    double ms;
    long peakKb;
};

// A program folder with GTivona, its archive module and count cards, each a copy of one
// typical card archive.
bool makeProgramFolder(const QString& folder, int count)
{
    const QString program = folder + QStringLiteral("/GTivona");
    if (!QFile::copy(QStringLiteral(GTIVONA_EXE), program)
        || !QFile::copy(QStringLiteral(SEVENZIP_MODULE), folder + QStringLiteral("/7z.dll")))
        return false;
    QFile::setPermissions(program, QFile::permissions(QStringLiteral(GTIVONA_EXE)));
    QDir(folder).mkdir(QStringLiteral("FILES"));
    QFile card(QStringLiteral(CARD_ARCHIVE));
    if (!card.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = card.readAll();
    for (int i = 0; i < count; ++i) {
        QFile out(folder + QStringLiteral("/FILES/Karta %1.tvn").arg(i, 5, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// One start of the program, ended through the close request.
Run runOnce(const QString& folder, const QString& currentFolder)
{
    const QByteArray program = QFile::encodeName(folder + QStringLiteral("/GTivona"));
    const QByteArray cwd = QFile::encodeName(currentFolder);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.constData()) != 0)
            ::_exit(127);
        char* args[] = {const_cast<char*>(program.constData()), nullptr};
        // Its own messages (Qt warnings of the offscreen platform) are no part of the figures.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::execve(args[0], args, environ);
        ::_exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    // The request is sent as soon as the program listens; it is handled when the event
    // loop runs.
    while (!SendCloseRequest(folder))
        QThread::usleep(200);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "GTivona ended with status %d\n", status);
        std::exit(1);
    }
    return {ms, usage.ru_maxrss};
}

struct Medians {
    double ms;
    double peakMb;
};

// Runs with no cards and with many in turn, so that the machine's changing load falls on
// both alike.
std::pair<Medians, Medians> measure(const QString& none, const QString& noneCurrent, const QString& many,
                                    const QString& manyCurrent)
{
    runOnce(none, noneCurrent);  // warm the page cache
    runOnce(many, manyCurrent);
    std::vector<double> times[2], peaks[2];
    for (int i = 0; i < kRuns; ++i) {
        for (int side = 0; side < 2; ++side) {
            const Run r = side == 0 ? runOnce(none, noneCurrent) : runOnce(many, manyCurrent);
            times[side].push_back(r.ms);
            peaks[side].push_back(r.peakKb / 1024.0);
        }
    }
    return {{median(times[0]), median(peaks[0])}, {median(times[1]), median(peaks[1])}};
}

// Whether the C library knows the locale, generating it where it can.
bool localeAvailable(const char* name)
{
    const auto known = [name] {
        const std::string before = std::setlocale(LC_ALL, nullptr);
        const bool ok = std::setlocale(LC_ALL, name) != nullptr;
        std::setlocale(LC_ALL, before.c_str());
        return ok;
    };
    if (known())
        return true;
    if (::geteuid() == 0 && std::strcmp(name, "cs_CZ.UTF-8") == 0
        && std::system("localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8 >/dev/null 2>&1") == 0)
        return true;
    std::printf("%s left out: the locale is missing; as root: localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8\n", name);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int cards = 10000;
    bool valid = args.size() == 1;
    if (args.size() == 3 && args.at(1) == u"--cards")
        cards = args.at(2).toInt(&valid);
    if (!valid || cards < 0) {
        std::fprintf(stderr, "usage: bench_startup [--cards N]\n");
        return 2;
    }
    QTemporaryDir runtime;
    // The program and this bench meet on a socket of their own, not the user's.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir empty, full;
    if (!makeProgramFolder(empty.path(), 0) || !makeProgramFolder(full.path(), cards)) {
        std::fprintf(stderr, "cannot make the program folders\n");
        return 1;
    }
    std::printf("GTivona start-up until it has ended through the close request, median of %d runs\n", kRuns);
    const QString many = QLocale(QLocale::English).toString(cards) + QStringLiteral(" ms");
    std::printf("%-12s %-18s %11s %8s %11s %8s %7s %8s\n", "locale", "current folder", "0 cards ms", "MB",
                qPrintable(many), "MB", "ratio", "MB more");
    for (const char* locale : {"C.UTF-8", "cs_CZ.UTF-8"}) {
        if (!localeAvailable(locale))
            continue;
        qputenv("LC_ALL", locale);
        for (const bool fromCards : {false, true}) {
            const auto current = [&](const QTemporaryDir& d) {
                return fromCards ? d.path() + QStringLiteral("/FILES") : d.path();
            };
            const auto [none, many] = measure(empty.path(), current(empty), full.path(), current(full));
            std::printf("%-12s %-18s %11.1f %8.1f %11.1f %8.1f %6.2fx %8.1f\n", locale,
                        fromCards ? "card folder FILES" : "program folder", none.ms, none.peakMb, many.ms, many.peakMb,
                        many.ms / none.ms, many.peakMb - none.peakMb);
        }
    }
    // A big folder may cost its reading beyond what the windows take to be made.
    std::printf(cards > 10000 ? "target: ratio at most 1.50x\n" : "target: ratio at most 1.20x, at most 5 MB more\n");
    return 0;
}
