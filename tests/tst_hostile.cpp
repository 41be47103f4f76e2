// Hostile and odd cards, made by fixtures/make_hostile.py: the open costs bounded time,
// memory and disk, and either refuses the card whole or opens what a card can hold. The
// test runs under an address-space limit (kAddressSpace, set in initTestCase).

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <sys/resource.h>

namespace {

const QByteArray kTable = "Kl\xed\xe8=Hodnota\r\n";

// Bytes this process has passed to write() so far.
qint64 bytesWritten()
{
    for (const QByteArray& line : readFile(QStringLiteral("/proc/self/io")).split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Every entry of the folder with its size; folders are marked.
QStringList listing(const QString& folder)
{
    QStringList out;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries)
        out << e.fileName()
                   + (e.isDir() && !e.isSymLink() ? QStringLiteral("/")
                                                  : QStringLiteral(" ") + QString::number(e.size()));
    out.sort();
    return out;
}

qint64 folderBytes(const QString& folder)
{
    qint64 sum = 0;
    for (const QFileInfo& e : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        sum += e.size();
    return sum;
}

QString size(const QByteArray& bytes)
{
    return QString::number(bytes.size());
}

}  // namespace

class TstHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init()
    {
        m_fx.setUp();
        m_fx.start();
    }
    void cleanup() { m_fx.tearDown(); }
    void open_data();
    void open();
    void folderInPlaceOfWorkingFile_data();
    void folderInPlaceOfWorkingFile();
    void cleanupTestCase();

private:
    QTemporaryDir m_cards;
    MainWindowFixture m_fx;
};

// What the whole test may take: the unbounded open of the bomb alone took 12 GB.
constexpr rlim_t kAddressSpace = rlim_t(2) << 30;
constexpr long kPeakResidentKiB = 512 * 1024;

void TstHostile::initTestCase()
{
    // As "ulimit -v" would: beyond it every allocation fails.
    const rlimit limit{kAddressSpace, kAddressSpace};
    QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
    QProcess python;
    python.start(QStringLiteral("python3"), {fixture(QStringLiteral("make_hostile.py")), m_cards.path()});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void TstHostile::open_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("error");      // %1 stands for the archive's path; empty: it opens
    QTest::addColumn<QStringList>("temp");   // TEMP afterwards, "name size" or "folder/"
    QTest::addColumn<QStringList>("table");  // the table's lines when it opens

    const QStringList none;
    const QStringList oneRow = TableLinesFromBytes(kTable);
    // Refused whole: nothing written, no card open.
    QTest::newRow("inflate bomb, 100 MiB table")
        << "bomb"
        << "Cannot extract '%1': member 'bomb.tbl' is larger than 64 MiB" << none << none;
    QTest::newRow("zip64, 10 GiB member")
        << "zip64"
        << "Cannot extract '%1': member 'junk.bin' is larger than 64 MiB" << none << none;
    QTest::newRow("1000 entries sharing one 1 MiB block")
        << "overlap"
        << "Cannot extract '%1': its members are larger than 256 MiB in all" << none << none;
    QTest::newRow("10,001 members") << "many"
                                    << "Cannot extract '%1': it holds more than 10000 members" << none << none;
    // Members the module cannot read at all (tests/fixtures, made by other tools).
    QTest::newRow("Deflate64 (7-Zip)")
        << "deflate64"
        << "Cannot extract '%1': member 'deflate64.tbl' is compressed by Deflate64, which cannot be read" << none
        << none;
    QTest::newRow("LZMA (Python)")
        << "lzma"
        << "Cannot extract '%1': member 'lzma.tbl' is compressed by LZMA, which cannot be read" << none << none;
    QTest::newRow("encrypted (zip -P)") << "encrypted"
                                        << "Cannot extract '%1': member 'encrypted.tbl' is encrypted" << none << none;

    // Opened with what a card can hold.
    // A size that lies: the member gives what its entry declares and no more.
    const QByteArray liar = (kTable.repeated(1000 / kTable.size() + 1)).left(1000);
    QTest::newRow("bomb declaring 1000 bytes")
        << "liar"
        << "" << QStringList{"liar.tbl 1000", "liar.txt 0"} << TableLinesFromBytes(liar);
    QStringList limit{"limit.tbl " + size(kTable), "limit.txt 0"};
    for (int i = 0; i < 9999; ++i)
        limit << QStringLiteral("m%1.txt 1").arg(i, 5, 10, QLatin1Char('0'));
    QTest::newRow("10,000 members") << "limit"
                                    << "" << limit << oneRow;
    QTest::newRow("members in sub-folders")
        << "subdirs"
        << "" << QStringList{"subdirs.tbl " + size(kTable), "subdirs.txt 4"} << oneRow;
    QTest::newRow("a 65,535-byte name") << "longname"
                                        << "" << QStringList{"longname.tbl " + size(kTable), "longname.txt 4"}
                                        << oneRow;
    // No link is made: "lnk" is a file holding the link's target, and nothing goes under it or "sub".
    QTest::newRow("lnk then lnk/f, sub then sub/x")
        << "links"
        << "" << QStringList{"links.tbl " + size(kTable), "links.txt 0", "lnk 4", "sub 6"} << oneRow;
    QTest::newRow("exact name, then a case variant")
        << "case1"
        << "" << QStringList{"CASE1.TBL 11", "case1.tbl 9", "case1.txt 0"} << QStringList{"exact=1"};
    QTest::newRow("case variant, then the exact name")
        << "case2"
        << "" << QStringList{"CASE2.TBL 11", "case2.tbl 9", "case2.txt 0"} << QStringList{"exact=1"};
}

void TstHostile::open()
{
    QFETCH(QString, card);
    QFETCH(QString, error);
    QFETCH(QStringList, temp);
    QFETCH(QStringList, table);
    const QString archive = FilesDir + card + ".tvn";
    const QString made = m_cards.filePath(card + ".tvn");
    QVERIFY(QFile::copy(QFileInfo::exists(made) ? made : fixture(card + ".zip"), archive));
    const QByteArray original = readFile(archive);
    m_fx.form->List->Update();

    const qint64 before = bytesWritten();
    m_fx.openEntry(card + ".tvn");
    const qint64 written = bytesWritten() - before;

    QCOMPARE(shownErrors(), error.isEmpty() ? QStringList() : QStringList{error.arg(archive)});
    QCOMPARE(CardOpen, error.isEmpty());
    QCOMPARE(listing(TempDir), temp);
    if (CardOpen)
        QCOMPARE(m_fx.form->ListB->Strings(), table);
    else
        QCOMPARE(m_fx.form->windowTitle(), ProgramTitle);
    // Nothing was written and removed again: what TEMP holds is all that went to the disk.
    const qint64 kept = folderBytes(TempDir);
    QVERIFY2(written <= kept + 4096, qPrintable(QStringLiteral("%1 bytes written, %2 kept").arg(written).arg(kept)));
    qInfo("%s: %s; %lld bytes written, %lld in TEMP", qPrintable(card), error.isEmpty() ? "opened" : "refused", written,
          kept);
    if (!CardOpen) {
        // Nothing of a refused card is saved over it.
        QVERIFY(Guarded([this] { m_fx.form->SpeedButton3Click(); }));
        QCOMPARE(readFile(archive), original);
    }
}

void TstHostile::folderInPlaceOfWorkingFile_data()
{
    QTest::addColumn<QString>("folder");  // made in TEMP before the open
    QTest::addColumn<bool>("member");     // the card holds a member of that name
    QTest::addColumn<QString>("error");   // %1 stands for the folder's path
    const QString written = QStringLiteral("Cannot extract '%2' to '%1': Is a directory");
    QTest::newRow("text, card holds it") << "Karta.txt" << true << written;
    QTest::newRow("table, card holds it") << "Karta.tbl" << true << written;
    // Left out, the picture would be missing from the next save.
    QTest::newRow("picture, card holds it") << "Karta1.bmp" << true << written;
    QTest::newRow("text, made by the open") << "Karta.txt" << false << "Cannot write '%1': File access denied";
}

// A folder in TEMP where a working file must go makes the open fail with the path it could
// not write, and the card stays as it is.
void TstHostile::folderInPlaceOfWorkingFile()
{
    QFETCH(QString, folder);
    QFETCH(bool, member);
    QFETCH(QString, error);
    QMap<QString, QByteArray> files{
        {"Karta.tbl", kTable}, {"Karta.txt", "text"}, {"Karta1.bmp", solidBitmap(0, 0, 200)}};
    if (!member)
        files.remove(folder);
    const QString archive = m_fx.makeCard("Karta", files);
    const QByteArray original = readFile(archive);
    m_fx.form->List->Update();
    QVERIFY(QDir().mkpath(TempDir + folder));
    m_fx.openEntry("Karta.tvn");
    QCOMPARE(shownErrors(), QStringList{QString(error).replace("%1", TempDir + folder).replace("%2", folder)});
    QVERIFY(!CardOpen);
    QVERIFY(Guarded([this] { m_fx.form->SpeedButton3Click(); }));
    QCOMPARE(readFile(archive), original);
    QVERIFY(QDir(TempDir + folder).isEmpty());
}

void TstHostile::cleanupTestCase()
{
    rusage usage{};
    QCOMPARE(getrusage(RUSAGE_SELF, &usage), 0);
    qInfo("peak resident memory %ld KiB", usage.ru_maxrss);
    QVERIFY(usage.ru_maxrss < kPeakResidentKiB);
}

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
