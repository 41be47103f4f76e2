/*
 * Builds a throwaway program folder with the archive module copied in, runs the main window and
 * its dialogs inside it, and resets the module-level globals between cases. The end-process and
 * browser handlers only record what the program asked for. Cards are written through the program's
 * own archive writer and read back by a full extraction. Two helpers take on the user "nobody"
 * when running as root: one changes the process's own ids for its lifetime, the other runs a
 * locking child under setpriv. A private print server is started by a fixture script before the
 * application object and stopped after every case has run.
 */
#include "TestSupport.h"

#include "SevenZip.h"
#include "TestSeams.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

ProgramFolderFixture::ProgramFolderFixture(bool withModule)
{
    // The module is copied only when withModule is set; otherwise the folder starts empty.
    if (withModule)
        QFile::copy(QStringLiteral(SEVENZIP_MODULE), path() + QStringLiteral("7z.dll"));
}

QString ProgramFolderFixture::path() const
{
    // The trailing slash lets callers append a bare file name, as file() and the module copy do.
    return m_dir.path() + u'/';
}

void MainWindowFixture::setUp()
{
    QCoreApplication::setApplicationName(ProgramTitle);
    // The folder must exist and be set as the program folder before start() makes any window.
    folder = std::make_unique<ProgramFolderFixture>();
    SetProgramFolder(folder->path());
    ended = 0;
    SetEndProcessHandler([this](int) { ++ended; });
    openedPages.clear();
    SetOpenInBrowserHandler([this](const QString& address) { openedPages << address; });
    SetScriptedBoxes(true);
    SetWriteCheck({});
    // Cleared here so that shownErrors and shownMessages report only this case's boxes.
    ShownBoxes().clear();
    resetModuleState();
}

void MainWindowFixture::resetModuleState()
{
    // Clears what a previous window left in the globals, so a restart or a new case begins like a
    // fresh program; OutArchive.reset drops any archive writer still held.
    CardOpen = CardModified = AutoSave = TabInTable = false;
    CardPath.clear();
    CardName.clear();
    FilesDir.clear();
    TempDir.clear();
    PrintMode.clear();
    BackColor = 0;
    OutArchive.reset();
}

void MainWindowFixture::closeWindows()
{
    // Each dialog is deleted and its pointer nulled, so a second call, from tearDown after
    // restart, deletes nothing twice; the main window goes last through form.reset.
    delete AboutForm;
    AboutForm = nullptr;
    delete SetForm;
    SetForm = nullptr;
    delete AddForm;
    AddForm = nullptr;
    delete DelForm;
    DelForm = nullptr;
    delete FindForm;
    FindForm = nullptr;
    delete PrintForm;
    PrintForm = nullptr;
    delete PageBitmap;
    PageBitmap = nullptr;
    PicPrint = GrayPrint = false;
    form.reset();
}

void MainWindowFixture::restart()
{
    // Windows first, then the globals, then a new start; the folder and its files survive.
    closeWindows();
    resetModuleState();
    start();
}

void MainWindowFixture::tearDown()
{
    closeWindows();
    SetProgramFolder(QString());
    SetOpenInBrowserHandler({});
    // The working folder is moved out before folder.reset removes the temporary folder.
    QDir::setCurrent(QDir::tempPath());
    folder.reset();
}

void MainWindowFixture::start()
{
    form = std::make_unique<TForm1>();
    SetForm = new TSetForm();
    AboutForm = new TAboutForm();
    AddForm = new TAddForm();
    DelForm = new TDelForm();
    FindForm = new TFindForm();
    PrintForm = new TPrintForm();
}

QString MainWindowFixture::makeCard(const QString& name, const QMap<QString, QByteArray>& files)
{
    // FILES is made first since the card is saved there; each member is written to a temporary
    // source folder under its own name and added under that same name.
    QDir().mkpath(folder->file("FILES"));
    QTemporaryDir src;
    IOutArchive writer = CreateOutArchive();
    for (auto it = files.begin(); it != files.end(); ++it) {
        writeFile(src.path() + u'/' + it.key(), it.value());
        writer->AddFile(src.path() + u'/' + it.key(), it.key());
    }
    writer->SetProperty("X", 3);
    const QString path = folder->file("FILES/" + name + ".tvn");
    writer->SaveToFile(path);
    return path;
}

void MainWindowFixture::openEntry(const QString& entry)
{
    form->List->SetItemIndex(form->List->IndexOfName(entry));
    // IndexOfName gives a negative index for a missing entry; QVERIFY2 then fails the case with
    // the entry's name and returns before the double click.
    QVERIFY2(form->List->ItemIndex() >= 0, qPrintable(entry));
    Guarded([this] { form->ListDblClick(); });
}

QMap<QString, QByteArray> archiveMembers(const QString& archive)
{
    QTemporaryDir out;
    IInArchive reader = CreateInArchive();
    reader->OpenFile(archive);
    // The whole archive is extracted, so the map holds what an extraction writes; hidden files
    // count, subfolders do not.
    reader->ExtractTo(out.path());
    QMap<QString, QByteArray> result;
    for (const QString& name : QDir(out.path()).entryList(QDir::Files | QDir::Hidden))
        result.insert(name, readFile(out.path() + u'/' + name));
    return result;
}

QStringList shownErrors()
{
    QStringList texts;
    // Split by kind: Error here, every other kind in shownMessages; both keep the order the boxes
    // were shown.
    for (const ShownBox& b : ShownBoxes())
        if (b.kind == ShownBox::Error)
            texts << b.text;
    return texts;
}

QStringList shownMessages()
{
    QStringList texts;
    for (const ShownBox& b : ShownBoxes())
        if (b.kind != ShownBox::Error)
            texts << b.text;
    return texts;
}

QByteArray solidBitmap(int r, int g, int b)
{
    QImage img(320, 240, QImage::Format_RGB888);
    img.fill(QColor(r, g, b));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}

OrdinaryUser::OrdinaryUser()
{
    // Not root: nothing to switch, and active() is true at once.
    if (::geteuid() != 0) {
        m_active = true;
        return;
    }
    // Real and effective ids both, so that every check sees the ordinary user; the saved
    // ids stay root's, which lets the destructor return.
    const passwd* user = ::getpwnam("nobody");
    // The group changes first, while the process still has root's rights; if the user change then
    // fails, the group is set back and active() stays false.
    if (!user || ::setresgid(user->pw_gid, user->pw_gid, 0) != 0)
        return;
    if (::setresuid(user->pw_uid, user->pw_uid, 0) != 0) {
        ::setresgid(0, 0, 0);
        return;
    }
    m_active = m_switched = true;
}

OrdinaryUser::~OrdinaryUser()
{
    // The user comes back first, since only as root can the group be set back; staying as "nobody"
    // would run every later case without root, so the run stops.
    if (m_switched && (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0))
        qFatal("cannot return to the user root");
}

OtherUserLock::OtherUserLock(const QString& path, Access access) : m_process(std::make_unique<QProcess>())
{
    const passwd* user = ::getpwnam("nobody");
    // Without root or the user, nothing starts and held() stays false.
    if (::geteuid() != 0 || !user)
        return;
    // A group of its own, so that flock and the program it holds the lock for end together.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList arguments = {QStringLiteral("--reuid=%1").arg(user->pw_uid),
                             QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups")};
    // Read: flock opens and locks the path itself. Write: the shell opens descriptor 9 for
    // appending, with the path passed as $0, locks it, and exec keeps the descriptor open in
    // sleep.
    if (access == Access::Read)
        arguments << QStringLiteral("flock") << QStringLiteral("-n") << path << QStringLiteral("sh")
                  << QStringLiteral("-c") << QStringLiteral("echo held; exec sleep 300");
    else
        arguments << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("exec 9>>\"$0\" && flock -n 9 && echo held && exec sleep 300") << path;
    m_process->start(QStringLiteral("setpriv"), arguments);
    // flock -n gives up at once when it cannot have the lock.
    m_held = m_process->waitForStarted() && m_process->waitForReadyRead(10000)
             && m_process->readAllStandardOutput() == "held\n";
}

OtherUserLock::~OtherUserLock()
{
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process->processId()), SIGKILL);
        m_process->waitForFinished(5000);
    }
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

QString fixture(const QString& name)
{
    return QStringLiteral(FIXTURES_DIR "/") + name;
}

namespace {
int runFixtureScript(const QStringList& arguments)
{
    // One shell command: the script path and each argument in single quotes, run by std::system;
    // its status is returned.
    QString command = QStringLiteral("'" PRIVATE_CUPSD "'");
    for (const QString& a : arguments)
        command += QStringLiteral(" '") + a + u'\'';
    return std::system(QFile::encodeName(command).constData());
}
}  // namespace

bool PrivateCupsServer::start(const QString& queue)
{
    if (!m_dir.isValid())
        return false;
    const int rc = runFixtureScript(
        {QStringLiteral("start"), m_dir.path(), QString::number(QCoreApplication::applicationPid()), queue});
    m_running = rc == 0;
    // CUPS_SERVER is set only on success, pointing this process at the private socket.
    if (m_running)
        qputenv("CUPS_SERVER", QFile::encodeName(socket()));
    return m_running;
}

bool PrivateCupsServer::addQueue(const QString& queue)
{
    return runFixtureScript({QStringLiteral("queue"), m_dir.path(), queue}) == 0;
}

void PrivateCupsServer::stop()
{
    // Only a started server is stopped, so the destructor's second call does nothing.
    if (m_running)
        runFixtureScript({QStringLiteral("stop"), m_dir.path()});
    m_running = false;
}

namespace {
PrivateCupsServer* g_printServer = nullptr;
}  // namespace

PrivateCupsServer* TestPrintServer()
{
    return g_printServer;
}

int RunWithPrintServer(int argc, char** argv, QObject* test, const QString& queue)
{
    PrivateCupsServer server;
    // Returns 1 without running any case.
    if (!server.start(queue)) {
        fprintf(stderr, "the private print server did not start\n");
        return 1;
    }
    g_printServer = &server;
    int rc = 0;
    {
        // The application lives in its own block and is destroyed before the server stops.
        QApplication app(argc, argv);
        rc = QTest::qExec(test, argc, argv);
    }
    g_printServer = nullptr;
    server.stop();
    return rc;
}
