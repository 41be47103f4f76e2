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
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QThread>

qint32 RunningBuild = 0;
qint32 LatestBuild = 0;
QString DownloadFileName;
QString VersionFileAddress = QStringLiteral(GT_VERSION_FILE_ADDRESS);
QString DownloadAddress = QStringLiteral(GT_DOWNLOAD_ADDRESS);
QByteArray UpdatePublicKey = BuildSignature::FromHex(GT_UPDATE_PUBLIC_KEY, BuildSignature::PublicKeySize);
int StepMs = 1000;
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

TButtonLabel* buttonLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* l = new TButtonLabel(text, parent);
    l->setFont(face(pixelSize));
    setColors(l, Qt::white, kGreen);
    return l;
}

} // namespace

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
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    Form1 = this;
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
    RunningBuild = DecimalToInt(CommandLineArgument);
    // Success is judged by the file alone.
    URLDownloadToFile(VersionFileAddress, VersionFileName);
    bool found = false;
    for (int step = 0; step < 20 && !found; ++step) {
        sleepStep(StepMs);
        found = FileExists(VersionFileName);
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
    TTextFileReader reader(ReadWholeFile(VersionFileName));
    LatestBuild = DecimalToInt(reader.ReadLine());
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

    DownloadFileName = ProgramFolder() + QStringLiteral("GTivona") + QString::number(LatestBuild)
                       + QStringLiteral(".exe");
    // A file larger than any build is never accepted, so it is not taken either.
    URLDownloadToFile(DownloadAddress, DownloadFileName, BuildSignature::MaxFileSize);
    // A file left by an earlier download ends the wait as well; it is verified the same way.
    do {
        setStatus(QStringLiteral("Stahování.. "), kLargeText);
        QCoreApplication::processEvents();
        sleepStep(StepMs / 2);
        setStatus(QStringLiteral("Stahování..."), kLargeText);
        QCoreApplication::processEvents();
        sleepStep(StepMs / 2);
    } while (!FileExists(DownloadFileName));

    if (UpdatePublicKey.isEmpty()
        || !BuildSignature::VerifyBuildFile(DownloadFileName, UpdatePublicKey, LatestBuild, RunningBuild)) {
        // Nothing that fails is kept, so nothing that fails can be started later.
        DeleteFile(DownloadFileName);
        setStatus(UpdatePublicKey.isEmpty()
                      ? QStringLiteral("Tato verze aktualizace nemá klíč autora Gorvalis Tivony a nemůže stažený soubor ověřit.")
                      : QStringLiteral("Stažený soubor je poškozený nebo nepochází od autora Gorvalis Tivony."),
                  kSmallText);
        return;
    }

    if (CloseHandshake()) {
        // The two programs must never use the card and working folders at once. Should the
        // running GTivona stay (its question was open), the user closes it or this window.
        setStatus(QStringLiteral("Čekám na ukončení běžící Gorvalis Tivony..."), kSmallText);
        while (CloseListenerRunning(ProgramTitle)) {
            QCoreApplication::processEvents();
            sleepStep(StepMs / 2);
        }
    }

    QFile::Permissions permissions = QFile::permissions(DownloadFileName) | QFile::ExeOwner | QFile::ExeUser;
    if (permissions & QFile::ReadGroup)
        permissions |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        permissions |= QFile::ExeOther;
    QFile::setPermissions(DownloadFileName, permissions);
    trace(QStringLiteral("start ") + DownloadFileName);
    QProcess::startDetached(DownloadFileName, {});
    EndProcess(0);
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
    const bool sent = SendCloseRequest(ProgramTitle);
    trace(sent ? QStringLiteral("close request sent") : QStringLiteral("close request: nobody listens"));
    return sent;
}

qint32 DecimalToInt(const QString& text)
{
    // The run-time conversion would also take hexadecimal forms; a build number is decimal.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return StrToInt(text);
}
