#include "Unit1.h"

#include "Application.h"
#include "BuildSignature.h"
#include "CloseListener.h"
#include "FileUtil.h"
#include "UpdaterSettings.h"
#include "UrlDownload.h"
#include "VclConvert.h"
#include "VclErrors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

qint32 RunningBuild = 0;
qint32 LatestBuild = 0;
QString DownloadFileName;
QString VersionFileAddress = QStringLiteral(GT_VERSION_FILE_ADDRESS);
QString DownloadAddress = QStringLiteral(GT_DOWNLOAD_ADDRESS);
QByteArray UpdatePublicKey = BuildSignature::FromHex(GT_UPDATE_PUBLIC_KEY, BuildSignature::PublicKeySize);
int StepMs = 1000;
TDownloadLimits VersionFileLimits{64 * 1024, 60, 1024, 30};
// A file larger than any build is never accepted, so it is not taken either.
TDownloadLimits ProgramFileLimits{BuildSignature::MaxFileSize, 600, 4096, 60};
QString CommandLineArgument;
void (*UpdaterTrace)(const QString& line) = nullptr;
TForm1* Form1 = nullptr;

namespace {

const QString kFace = QStringLiteral("HelveticaNeueLT Pro 45 Lt");
const QColor kGreen(0, 128, 0);
const QColor kHover(0, 74, 0);
// 16 and 11 points at 96 dots per inch.
constexpr int kLargeText = 21;
constexpr int kSmallText = 15;

void trace(const QString& line)
{
    if (UpdaterTrace)
        UpdaterTrace(line);
}

QFont face(int pixelSize)
{
    QFont f(kFace);
    f.setPixelSize(pixelSize);
    return f;
}

void setColors(QWidget* w, const QColor& background, const QColor& text)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void setTextColor(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

const QString kOtherHandOver = QStringLiteral("Aktualizace Gorvalis Tivony už probíhá v jiném okně.");
const QString kHandedOver = QStringLiteral("Aktualizace Gorvalis Tivony už proběhla v jiném okně.");

// The name itself, not what a link points at: only a regular file counts, so that neither a
// link nor a FIFO planted at the name can lead the updater elsewhere or block it.
bool regularFileExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular file at path, opened for reading without following a link or blocking; -1
// with errno set for anything else.
int openRegularFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Up to maxBytes of the open file from its start; throws EInOutError on a read error.
QByteArray readFrom(int fd, qint64 maxBytes)
{
    QByteArray bytes;
    char buffer[65536];
    for (qint64 offset = 0; offset < maxBytes;) {
        const ssize_t n = ::pread(fd, buffer, size_t(qMin<qint64>(sizeof buffer, maxBytes - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseLastOSError();
        if (n == 0)
            break;
        bytes.append(buffer, n);
        offset += n;
    }
    return bytes;
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        RaiseLastOSError();
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    return readFrom(fd, maxBytes);
}

// The running GTivona of this folder holds a lock on it until its process has ended.
bool gtivonaRunning()
{
    return TRunningLock(ProgramFolder()).InUse();
}

// The lock of the hand-over from this folder, held from "Ano" on; its file counts the
// hand-overs that have started a new build. Without a runtime folder of the user's own, the
// lock is held on the updater's own file and nothing is counted.
QString handOverFile()
{
    return ProgramFolderRuntimeFile(ProgramFolder(), QStringLiteral(".update"));
}

qint64 handOversDone()
{
    const QString path = handOverFile();
    const int fd = path.isEmpty() ? -1 : openRegularFile(path);
    if (fd < 0)
        return 0;
    char text[32];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    ::close(fd);
    return n > 0 ? QByteArray(text, n).trimmed().toLongLong() : 0;
}

// Called with the lock held. Always as many digits, so that a reader never sees a shorter text.
void countHandOver()
{
    const QString path = handOverFile();
    const int fd = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray text = QByteArray::number(handOversDone() + 1).rightJustified(20, '0') + '\n';
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) < 0)
        trace(QStringLiteral("hand-over not counted"));
    ::close(fd);
}

// Starts the open file itself, detached, with no arguments: whatever has become of its name,
// the program that runs is the one that was verified.
void startFile(int fd, const QString& path)
{
    QByteArray name = QFile::encodeName(path);
    char* argv[] = {name.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction deflt {};
        deflt.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &deflt, nullptr);
        ::fexecve(fd, argv, environ);
        // A script is read by its interpreter through the descriptor, which must stay open.
        if (errno == ENOENT && ::fcntl(fd, F_SETFD, 0) == 0)
            ::fexecve(fd, argv, environ);
        ::_exit(127);
    }
    if (child > 0)
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
}

TButtonLabel* buttonLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* l = new TButtonLabel(text, parent);
    l->setFont(face(pixelSize));
    setColors(l, Qt::white, kGreen);
    return l;
}

}  // namespace

void TButtonLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint()))
        emit Click();
}

void TButtonLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit MouseEnter();
}

void TButtonLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit MouseLeave();
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_handOversAtStart(handOversDone())
{
    Form1 = this;
    // What a download that was killed part-way left beside the programs.
    RemoveStrayWriteFiles(ProgramFolder());
    setWindowTitle(QStringLiteral("Aktualizace Gorvalis Tivony"));
    setFixedSize(261, 141);
    m_client = new TPanel(this);
    m_client->setGeometry(rect());
    setColors(m_client, palette().color(QPalette::Button), palette().color(QPalette::WindowText));

    // Bottom strips are placed in creation order from the bottom up.
    Panel1 = new QLabel(QStringLiteral("Gorvalis Tivona  "), m_client);
    Panel1->setFixedHeight(25);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel1->setFont(face(12));
    setTextColor(Panel1, kGreen);
    SetAlign(Panel1, TAlign::Bottom);

    OkPanel = buttonLabel(QStringLiteral("Ok"), 19, m_client);
    OkPanel->setFixedHeight(31);
    OkPanel->setAlignment(Qt::AlignCenter);
    OkPanel->hide();
    SetAlign(OkPanel, TAlign::Bottom);

    YNPanel = new TPanel(m_client);
    YNPanel->setFixedHeight(36);
    YNPanel->setFrameStyle(QFrame::NoFrame);
    setColors(YNPanel, Qt::white, kGreen);
    YNPanel->hide();
    SetAlign(YNPanel, TAlign::Bottom);
    Label2 = buttonLabel(QStringLiteral("Ne"), 17, YNPanel);
    Label2->adjustSize();
    Label2->move(72, 2);
    Label1 = buttonLabel(QStringLiteral("Ano"), 17, YNPanel);
    Label1->adjustSize();
    Label1->move(176, 2);

    Status = new QLabel(QStringLiteral("Kontrola aktualizací..."), m_client);
    Status->setAlignment(Qt::AlignCenter);
    Status->setWordWrap(true);
    Status->setFont(face(kLargeText));
    setColors(Status, Qt::white, palette().color(QPalette::WindowText));
    SetAlign(Status, TAlign::Client);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    const auto guard = [this](void (TForm1::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(OkPanel, &TButtonLabel::Click, this, guard(&TForm1::OkPanelClick));
    connect(OkPanel, &TButtonLabel::MouseEnter, this, guard(&TForm1::OkPanelMouseEnter));
    connect(OkPanel, &TButtonLabel::MouseLeave, this, guard(&TForm1::OkPanelMouseLeave));
    connect(Label1, &TButtonLabel::Click, this, guard(&TForm1::Label1Click));
    connect(Label1, &TButtonLabel::MouseEnter, this, guard(&TForm1::Label1MouseEnter));
    connect(Label1, &TButtonLabel::MouseLeave, this, guard(&TForm1::Label1MouseLeave));
    connect(Label2, &TButtonLabel::Click, this, guard(&TForm1::Label2Click));
    connect(Label2, &TButtonLabel::MouseEnter, this, guard(&TForm1::Label2MouseEnter));
    connect(Label2, &TButtonLabel::MouseLeave, this, guard(&TForm1::Label2MouseLeave));

    LaunchTimer = new QTimer(this);
    LaunchTimer->setInterval(500);
    connect(LaunchTimer, &QTimer::timeout, this, guard(&TForm1::LaunchTimerTimer));
    LaunchTimer->start();
}

void TForm1::setStatus(const QString& text, int pixelSize)
{
    Status->setFont(face(pixelSize));
    Status->setText(text);
    trace(QStringLiteral("status %1|%2").arg(pixelSize).arg(text));
}

void TForm1::showStrip(QWidget* strip)
{
    strip->show();
    trace(strip == OkPanel ? QStringLiteral("strip ok") : QStringLiteral("strip yn"));
}

void TForm1::sleepStep(int ms)
{
    trace(QStringLiteral("sleep %1").arg(ms));
    QThread::msleep(ulong(ms));
}

void TForm1::LaunchTimerTimer()
{
    // Once per start, whatever the check's outcome.
    LaunchTimer->stop();
    UpdateGTivon1();
}

void TForm1::UpdateGTivon1()
{
    if (CommandLineArgument.isEmpty()) {
        EndProcess(0);
        return;
    }
    RunningBuild = DecimalStrToInt(CommandLineArgument);
    // Only a file that this download wrote is read: a "ver.txt" left from before, or another
    // user's that it could not replace, is no answer from the server.
    const bool downloaded = URLDownloadToFile(VersionFileAddress, VersionFileName, VersionFileLimits);
    bool found = false;
    for (int step = 0; step < 20 && !found; ++step) {
        sleepStep(StepMs);
        found = downloaded && regularFileExists(VersionFileName);
    }
    QApplication::alert(this);
    raise();
    activateWindow();
    trace(QStringLiteral("alert"));
    if (!found) {
        setStatus(QStringLiteral("Selhalo připojení k internetu."), Status->font().pixelSize());
        showStrip(OkPanel);
        return;
    }
    TTextFileReader reader(readRegularFile(VersionFileName, VersionFileLimits.maxBytes));
    LatestBuild = DecimalStrToInt(reader.ReadLine());
    reader.ReadLine();
    DeleteFile(VersionFileName);
    if (LatestBuild > RunningBuild) {
        setStatus(QStringLiteral("Je k dispozici novější verze Gorvalis Tivony. Chcete provést aktualizaci?"),
                  kSmallText);
        showStrip(YNPanel);
    } else {
        setStatus(QStringLiteral("Používáte nejnovější verzi Gorvalis Tivony."), kSmallText);
        showStrip(OkPanel);
    }
}

void TForm1::UpdateGTivon2()
{
    setStatus(QStringLiteral("Stahování..."), kLargeText);
    YNPanel->hide();
    QCoreApplication::processEvents();

    // A second hand-over would ask the new build to close and start it once more.
    const QString lockFile = handOverFile();
    m_handOver = lockFile.isEmpty() ? std::make_unique<TLock>(QCoreApplication::applicationFilePath())
                                    : std::make_unique<TLock>(lockFile, TLock::Open::Create);
    if (m_handOver->InUse()) {
        setStatus(kOtherHandOver, kSmallText);
        return;
    }
    // Another window has handed over since this one started: the build it offers runs.
    if (handOversDone() != m_handOversAtStart) {
        m_handOver.reset();
        setStatus(kHandedOver, kSmallText);
        return;
    }
    DownloadFileName =
        ProgramFolder() + QStringLiteral("GTivona") + QString::number(LatestBuild) + QStringLiteral(".exe");
    downloadProgram();
    // A file left by an earlier download ends the wait as well; it is verified the same way.
    do {
        setStatus(QStringLiteral("Stahování.. "), kLargeText);
        QCoreApplication::processEvents();
        sleepStep(StepMs / 2);
        setStatus(QStringLiteral("Stahování..."), kLargeText);
        QCoreApplication::processEvents();
        sleepStep(StepMs / 2);
    } while (!regularFileExists(DownloadFileName));

    // The file stays open from here on: what is verified is what is started, whatever
    // becomes of its name meanwhile.
    const int fd = openRegularFile(DownloadFileName);
    const auto closeFile = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    const auto verified = [fd] {
        try {
            return fd >= 0 && !UpdatePublicKey.isEmpty()
                   && BuildSignature::VerifyBuild(readFrom(fd, BuildSignature::MaxFileSize + 1), UpdatePublicKey,
                                                  LatestBuild, RunningBuild);
        } catch (const Exception&) {
            return false;
        }
    };
    if (!verified()) {
        verificationFailed();
        return;
    }

    // The two programs must never use the card and working folders at once. Should the
    // running GTivona stay (its question is open), the user closes it or this window.
    if (CloseHandshake() || gtivonaRunning()) {
        setStatus(QStringLiteral("Čekám na ukončení běžící Gorvalis Tivony..."), kSmallText);
        while (gtivonaRunning()) {
            QCoreApplication::processEvents();
            sleepStep(StepMs / 2);
        }
    }
    // Once more from the open file, in case it was written to during the wait.
    if (!verified()) {
        verificationFailed();
        return;
    }

    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        mode_t mode = st.st_mode | S_IXUSR;
        if (mode & S_IRGRP)
            mode |= S_IXGRP;
        if (mode & S_IROTH)
            mode |= S_IXOTH;
        ::fchmod(fd, mode & 07777);
    }
    countHandOver();
    trace(QStringLiteral("start ") + DownloadFileName);
    startFile(fd, DownloadFileName);
    EndProcess(0);
}

void TForm1::downloadProgram()
{
    // The transfer runs beside the window, which repaints and takes its close box meanwhile.
    m_abortTransfer = false;
    m_transfer.reset(QThread::create(
        [this] { URLDownloadToFile(DownloadAddress, DownloadFileName, ProgramFileLimits, &m_abortTransfer); }));
    QEventLoop loop;
    connect(m_transfer.get(), &QThread::finished, &loop, &QEventLoop::quit);
    m_transfer->start();
    loop.exec();
    m_transfer->wait();
    m_transfer.reset();
}

void TForm1::verificationFailed()
{
    // Nothing that fails is kept, so nothing that fails can be started later.
    DeleteFile(DownloadFileName);
    setStatus(
        UpdatePublicKey.isEmpty()
            ? QStringLiteral("Tato verze aktualizace nemá klíč autora Gorvalis Tivony a nemůže stažený soubor ověřit.")
            : QStringLiteral("Stažený soubor je poškozený nebo nepochází od autora Gorvalis Tivony."),
        kSmallText);
    m_handOver.reset();
}

void TForm1::OkPanelClick()
{
    EndProcess(0);
}

void TForm1::Label2Click()
{
    EndProcess(0);
}

void TForm1::Label1Click()
{
    UpdateGTivon2();
}

void TForm1::FormClose()
{
    // A transfer under way stops first, so that no part of a file is left behind.
    if (m_transfer) {
        hide();
        m_abortTransfer = true;
        m_transfer->wait();
    }
    EndProcess(0);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Guarded([this] { FormClose(); });
}

void TForm1::OkPanelMouseEnter()
{
    setTextColor(OkPanel, kHover);
}

void TForm1::OkPanelMouseLeave()
{
    setTextColor(OkPanel, kGreen);
}

void TForm1::Label1MouseEnter()
{
    setTextColor(Label1, kHover);
}

void TForm1::Label1MouseLeave()
{
    setTextColor(Label1, kGreen);
}

void TForm1::Label2MouseEnter()
{
    setTextColor(Label2, kHover);
}

void TForm1::Label2MouseLeave()
{
    setTextColor(Label2, kGreen);
}

bool CloseHandshake()
{
    // The GTivona of this folder, which the wait is for.
    const bool sent = SendCloseRequest(ProgramFolder());
    trace(sent ? QStringLiteral("close request sent") : QStringLiteral("close request: nobody listens"));
    return sent;
}
