// The archive module "7z.dll" and GTivona's archive interface over it.

#include "TestSupport.h"

#include "Application.h"
#include "FileUtil.h"
#include "SevenZip.h"
#include "VclErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using Tree = QMap<QString, QByteArray>;

namespace {

// Contents written by fixtures/make_zips.py.
const QByteArray kReadme = "GTivona sample archive\n";
// Text of the card member in the fixtures: a non-ASCII UTF-8 line repeated 100 times, so the
// member both compresses well and has a name and content that test UTF-8 handling.
const QByteArray kCard = QStringLiteral(u"Řádek karty; Novák; Praha\n").toUtf8().repeated(100);
// Content of the members around the damaged one in damaged_deflate.zip and damaged_crc.zip; it
// must come out whole even though its neighbour is broken.
const QByteArray kFirst = QByteArray("first intact member\n").repeated(50);
const QByteArray kSecond = QByteArray("second intact member\n").repeated(50);

// What an extraction gives: the member in a sub-folder ("cards/sub/Seznam.txt") is not
// written, since card members are flat.
Tree sampleTree()
{
    // Flat names only: folder entries and the sub-folder member are absent, and an empty folder
    // would show up as a "<dir>" key and fail the comparison.
    return {{QStringLiteral("readme.txt"), kReadme}, {QStringLiteral(u"Karta č.1.tbl"), kCard}};
}

// Everything below folder: files with their content, folders and symlinks marked, so that
// a comparison also sees stray temp files, folders and links.
Tree snapshot(const QString& folder)
{
    // Keys are paths relative to folder, so nested entries read like "a/b.txt". The map is
    // ordered, so two snapshots compare equal whatever order the iterator walked in.
    Tree tree;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString name = root.relativeFilePath(entry.filePath());
        // The symlink test must come first, because QFileInfo::isDir follows links and a link to a
        // folder would otherwise be recorded as "<dir>". The iterator is not given FollowSymlinks,
        // so a linked folder's contents are never listed.
        if (entry.isSymLink())
            tree[name] = "<symlink> " + entry.symLinkTarget().toUtf8();
        else if (entry.isDir())
            tree[name] = "<dir>";
        else
            tree[name] = readFile(entry.filePath());
    }
    return tree;
}

Tree filesOnly(Tree tree)
{
    // Only folder markers are dropped; symlink entries stay, so a link in the output still fails a
    // files-only comparison.
    tree.removeIf([](const auto& entry) { return entry.value() == "<dir>"; });
    return tree;
}

// Runs script through "python3 -c", so args become sys.argv[1:]. Any failure gives an empty result
// plus a warning instead of a test failure, so callers check the file the script should have made,
// or get an empty JSON array.
QByteArray runPython(const QString& script, const QStringList& args)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    // A timeout of -1 waits with no limit; a crash, a non-zero exit or a failed start all count as
    // failure.
    if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("python3 failed: %s", python.readAllStandardError().constData());
        return QByteArray();
    }
    return python.readAllStandardOutput();
}

// What Python's zipfile reads from an archive; it must pass zipfile's own CRC check.
QJsonArray pythonMembers(const QString& archive)
{
    // zipfile's testzip returns the first member whose CRC does not match. The assert then makes
    // Python exit non-zero, runPython returns empty, and the result below is an empty array rather
    // than the members.
    const QByteArray out = runPython(QStringLiteral(R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps([{"name": i.filename, "method": i.compress_type, "flags": i.flag_bits,
                       "data": base64.b64encode(z.read(i)).decode()} for i in z.infolist()]))
)"),
                                     {archive});
    // Each element carries the member's name, compression method, general purpose flag bits and
    // base64 data, since member data may be binary and JSON holds only text.
    return QJsonDocument::fromJson(out).array();
}

// Only ESevenZipError is turned into text; any other exception propagates and fails the test. An
// empty string means the action ran through, which VERIFY_NO_ERROR relies on, so a thrown error
// with an empty message would pass as success.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ESevenZipError& e) {
        return e.Message();
    }
    return QString();
}

// The error text of a failed extraction, empty when it went through.
QString extract(const QString& archive, const QString& folder)
{
    // A fresh in-archive is made for each call, so no state carries over between extractions.
    return errorOf([&] {
        const IInArchive in = CreateInArchive();
        in->OpenFile(archive);
        in->ExtractTo(folder);
    });
}

// Evaluates message once into a local so the failure text is the same string that was tested; the
// do/while(false) lets the macro be used as one statement after an unbraced if.
#define VERIFY_NO_ERROR(message)                                                                                       \
    do {                                                                                                               \
        const QString error_ = (message);                                                                              \
        QVERIFY2(error_.isEmpty(), qPrintable(error_));                                                                \
    } while (false)

}  // namespace

// Each private slot is one Qt Test case, and a slot with a _data twin runs once per row added
// there. All cases share the program folder set in initTestCase.
class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void extractsPythonArchives_data();
    void extractsPythonArchives();
    void extractReplacesWithoutFollowingLinks();
    void rejectsNonZip_data();
    void rejectsNonZip();
    void damagedMemberDoesNotStopExtraction_data();
    void damagedMemberDoesNotStopExtraction();
    void readsMembersAsExtracted_data();
    void readsMembersAsExtracted();
    void readsUnusualArchivesAsExtracted_data();
    void readsUnusualArchivesAsExtracted();
    void unreadableMemberRefusesArchive_data();
    void unreadableMemberRefusesArchive();
    void plainArchivesAreReadDirectly_data();
    void plainArchivesAreReadDirectly();
    void hostileNamesStayInside();
    void roundTrip_data();
    void roundTrip();
    void emptyArchive_data();
    void emptyArchive();
    void failedSaveKeepsPreviousArchive_data();
    void failedSaveKeepsPreviousArchive();
    void moduleNotLoadable_data();
    void moduleNotLoadable();
    void removesStrayTempFiles();

private:
    // Program folder holding 7z.dll, made once for the whole test object; moduleNotLoadable
    // switches away from it and back.
    ProgramFolderFixture m_program;
};

// Runs before every other case: checks the module exists and points the program at it, since the
// archive factories and LoadArchiveModule load it from that folder.
void TestArchive::initTestCase()
{
    QVERIFY(QFileInfo::exists(m_program.file(QStringLiteral("7z.dll"))));
    SetProgramFolder(m_program.path());
}

void TestArchive::extractsPythonArchives_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<Tree>("expected");
    // Folder entries ("cards/", "empty/") give no files, and no folder is made.
    QTest::newRow("stored, deflated, UTF-8 name, sub-folder") << "sample.zip" << sampleTree();
    QTest::newRow("UTF-8 names without the encoding flag") << "legacy_names.zip" << sampleTree();
    // An empty archive gives an empty tree; the snapshot is also empty if the target folder was
    // never made, so this row does not tell those two apart.
    QTest::newRow("empty archive") << "empty.zip" << Tree();
}

void TestArchive::extractsPythonArchives()
{
    QFETCH(QString, archive);
    QFETCH(Tree, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out/card"));  // made on the way
    VERIFY_NO_ERROR(extract(fixture(archive), target));
    // Exact equality means any leftover temp file, extra folder or link in the target fails the
    // test, not just wrong content.
    QCOMPARE(snapshot(target), expected);
}

void TestArchive::extractReplacesWithoutFollowingLinks()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("victim"))));
    writeFile(dir.filePath(QStringLiteral("victim.txt")), "victim");
    // The old readme is longer than the new one, so if the file were overwritten without
    // truncation its stale tail would remain and the comparison would catch it.
    writeFile(target + QStringLiteral("/readme.txt"), "old readme, longer than the new one....");
    // A file that is not in the archive must survive, so extraction merges into the folder rather
    // than clearing it.
    writeFile(target + QStringLiteral("/keep.txt"), "not in the archive");
    // The card member's path is pre-occupied by a relative link to a file outside the target, and
    // the "cards" folder entry by a link to a folder outside it.
    QVERIFY(QFile::link(QStringLiteral("../victim.txt"), target + QStringLiteral(u"/Karta č.1.tbl")));
    QVERIFY(QFile::link(QStringLiteral("../victim"), target + QStringLiteral("/cards")));

    VERIFY_NO_ERROR(extract(fixture(QStringLiteral("sample.zip")), target));

    // A link in place of a file is replaced; a linked folder is not entered.
    QCOMPARE(snapshot(target),
             Tree({{QStringLiteral("readme.txt"), kReadme},
                   {QStringLiteral(u"Karta č.1.tbl"), kCard},
                   {QStringLiteral("keep.txt"), "not in the archive"},
                   {QStringLiteral("cards"), "<symlink> " + dir.filePath(QStringLiteral("victim")).toUtf8()}}));
    // The files the links pointed at are unchanged, so extraction wrote neither through the file
    // link nor into the linked folder.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("victim.txt"))), QByteArray("victim"));
    QVERIFY(QDir(dir.filePath(QStringLiteral("victim"))).isEmpty());
}

void TestArchive::rejectsNonZip_data()
{
    // The row "fifo" is handled specially below: mkfifo makes a named pipe instead of copying a
    // fixture.
    QTest::addColumn<QString>("source");  // fixture copied to the archive, none when empty
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << "notzip.tvn" << true << "Not a zip archive";
    QTest::newRow("truncated") << "truncated.zip" << true << "Not a zip archive";
    QTest::newRow("corrupt central directory") << "corrupt_cd.zip" << true << "Not a zip archive";
    // An empty source with exists true writes a zero-byte file.
    QTest::newRow("empty file") << "" << true << "Not a zip archive";
    // Opened for reading it would wait for a writer for ever.
    QTest::newRow("a FIFO") << "fifo" << true << "Not a zip archive";
    QTest::newRow("missing file") << "" << false << "No such file or directory";
}

void TestArchive::rejectsNonZip()
{
    QFETCH(QString, source);
    QFETCH(bool, exists);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.tvn"));
    if (source == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (exists)
        writeFile(path, source.isEmpty() ? QByteArray() : readFile(fixture(source)));
    const IInArchive in = CreateInArchive();
    const QString message = errorOf([&] { in->OpenFile(path); });
    // The message names the path as given, followed by the reason from the row, e.g. "Cannot open
    // archive '/tmp/x/card.tvn': Not a zip archive".
    QCOMPARE(message, QStringLiteral("Cannot open archive '%1': %2").arg(path, reason));
    // Nothing is open afterwards.
    QVERIFY(!errorOf([&] { in->ExtractTo(dir.filePath(QStringLiteral("out"))); }).isEmpty());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

void TestArchive::damagedMemberDoesNotStopExtraction_data()
{
    QTest::addColumn<QString>("archive");
    // For the CRC row the size is known because stored data is written in full before the check
    // fails.
    QTest::addColumn<qint64>("badSize");  // -1 when the readable part is not known
    QTest::newRow("broken deflate data") << "damaged_deflate.zip" << qint64(-1);
    // Stored data reads in full; only the CRC at its end tells.
    QTest::newRow("CRC error") << "damaged_crc.zip" << qint64(12290);
}

void TestArchive::damagedMemberDoesNotStopExtraction()
{
    QFETCH(QString, archive);
    QFETCH(qint64, badSize);
    QTemporaryDir dir;
    // Extraction as a whole reports no error even though one member is damaged.
    VERIFY_NO_ERROR(extract(fixture(archive), dir.path()));
    const Tree tree = snapshot(dir.path());
    QCOMPARE(tree.value(QStringLiteral("good1.txt")), kFirst);
    QCOMPARE(tree.value(QStringLiteral("good2.txt")), kSecond);
    // The damaged member still leaves a file, of a set size when the row gives one.
    QVERIFY(tree.contains(QStringLiteral("bad.txt")));
    if (badSize >= 0)
        QCOMPARE(qint64(tree.value(QStringLiteral("bad.txt")).size()), badSize);
    // Exactly three entries: no temp file or other leftover stays behind.
    QCOMPARE(tree.size(), 3);
}

void TestArchive::readsMembersAsExtracted_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("names");
    // bad.txt sits between the good members, so a reader that stopped at the first failure would
    // miss good2.txt.
    const QStringList damaged{QStringLiteral("good1.txt"), QStringLiteral("bad.txt"), QStringLiteral("good2.txt")};
    QTest::newRow("broken deflate data") << "damaged_deflate.zip" << damaged;
    QTest::newRow("CRC error") << "damaged_crc.zip" << damaged;
    // Its data turns invalid 200,000 bytes in, past three reads of 64 KiB: libzip drops what
    // the failing read inflated, so both must read in the same steps.
    QTest::newRow("broken deflate data, far in") << "damaged_steps.zip" << QStringList{QStringLiteral("a.txt")};
    // The member in a sub-folder is not extracted, so it is not read either.
    QTest::newRow("intact") << "sample.zip"
                            << QStringList{QStringLiteral("readme.txt"), QStringLiteral(u"Karta č.1.tbl"),
                                           QStringLiteral("Seznam.txt")};
}

// The members read into memory are those that an extraction writes, byte for byte.
void TestArchive::readsMembersAsExtracted()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    VERIFY_NO_ERROR(extract(fixture(archive), dir.path()));
    const Tree extracted = snapshot(dir.path());
    QList<TArchiveMember> members;
    // One TArchiveMember comes back per requested name, in request order, which the size check and
    // the index loop below depend on.
    VERIFY_NO_ERROR(errorOf([&] { members = ReadArchiveMembers(*LoadArchiveModule(), fixture(archive), names); }));
    QCOMPARE(members.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        // found must match whether extraction wrote the file; a missing name yields an empty
        // QByteArray from value(), so an unfound member must also carry empty data.
        QCOMPARE(members[i].found, extracted.contains(names[i]));
        QCOMPARE(members[i].data, extracted.value(names[i]));
    }
}

void TestArchive::readsUnusualArchivesAsExtracted_data()
{
    // The archive path goes in as sys.argv[1]; head opens it for writing with deflate as the
    // default method.
    QTest::addColumn<QString>("script");  // writes the archive sys.argv[1] with Python's zipfile
    QTest::addColumn<QStringList>("names");
    const QString head =
        QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("a.tbl"), QStringLiteral(u"café.txt")};
    // The comment repeats the "PK" prefix of the ZIP signatures, so a reader scanning backwards
    // for the end record meets look-alike bytes first.
    QTest::newRow("archive comment") << head
                                            + "z.comment = b'PK comment ' * 40\nz.writestr('a.txt', 'slovo ' * "
                                              "99)\nz.writestr('a.tbl', 'x=1')\nz.close()\n"
                                     << names;
    // A stored member whose data is an end-of-central-directory signature followed by 18 zero
    // bytes, i.e. a fake end record inside the file body.
    QTest::newRow("end record in a stored member")
        << head
               + "z.writestr('a.txt', b'PK\\x05\\x06' + bytes(18), zipfile.ZIP_STORED)\nz.writestr('a.tbl', "
                 "'x=1')\nz.close()\n"
        << names;
    // One empty member deflated and one stored; both must read as empty data yet be found.
    QTest::newRow("empty members")
        << head + "z.writestr('a.txt', '')\nz.writestr('a.tbl', '', zipfile.ZIP_STORED)\nz.close()\n"
        << names;
    // Overrides zipfile's name encoding so "café.txt" is written in code page 437 without the
    // UTF-8 flag; the reader must name it as extraction does.
    QTest::newRow("name in code page 437")
        << "import sys, zipfile\nzipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('cp437'), "
           "self.flag_bits)\n"
           "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\nz.writestr('caf\\u00e9.txt', "
           "'slovo')\nz.writestr('a.txt', 'x')\nz.close()\n"
        << names;
    // Three entries, two with the very same name and one differing only in case; whichever content
    // extraction leaves is what reading must give.
    QTest::newRow("same name twice") << head
                                            + "z.writestr('a.txt', 'first')\nz.writestr('A.TXT', "
                                              "'other')\nz.writestr('a.txt', 'second')\nz.close()\n"
                                     << names;
    // Not extracted, so not read: its method does not matter.
    QTest::newRow("LZMA member in a sub-folder")
        << head + "z.writestr('sub/a.txt', 'x' * 99, zipfile.ZIP_LZMA)\nz.writestr('a.txt', 'slovo')\nz.close()\n"
        << names;
}

// However plain or unusual the archive, the members read are those an extraction writes.
void TestArchive::readsUnusualArchivesAsExtracted()
{
    QFETCH(QString, script);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("card.tvn"));
    // The script's exit is not checked here; a failed script shows as a missing archive on the
    // next line.
    runPython(script, {archive});
    QVERIFY(QFileInfo::exists(archive));
    const QString folder = dir.filePath(QStringLiteral("out"));
    VERIFY_NO_ERROR(extract(archive, folder));
    const Tree extracted = snapshot(folder);
    // Every script writes a top-level "a.txt", so an empty extraction means the archive was not
    // read at all.
    QVERIFY(!extracted.isEmpty());
    QList<TArchiveMember> members;
    VERIFY_NO_ERROR(errorOf([&] { members = ReadArchiveMembers(*LoadArchiveModule(), archive, names); }));
    // Names the script never wrote, such as "a.tbl" in some rows, must come back as not found with
    // empty data.
    for (qsizetype i = 0; i < names.size(); ++i) {
        QCOMPARE(members[i].found, extracted.contains(names[i]));
        QCOMPARE(members[i].data, extracted.value(names[i]));
    }
}

void TestArchive::unreadableMemberRefusesArchive_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("reason");
    // Read without them, the card would open empty and its next save would replace it.
    QTest::newRow("Deflate64 (7-Zip)") << "deflate64.zip"
                                       << "member 'deflate64.tbl' is compressed by Deflate64, which cannot be read";
    QTest::newRow("LZMA (Python)") << "lzma.zip"
                                   << "member 'lzma.tbl' is compressed by LZMA, which cannot be read";
    QTest::newRow("encrypted (zip -P)") << "encrypted.zip"
                                        << "member 'encrypted.tbl' is encrypted";
}

// An extraction that would leave out a member it cannot read at all is refused whole, and
// the reading into memory refuses it alike.
void TestArchive::unreadableMemberRefusesArchive()
{
    QFETCH(QString, archive);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.tvn"));
    QVERIFY(QFile::copy(fixture(archive), path));
    const QString error = QStringLiteral("Cannot extract '%1': %2").arg(path, reason);
    const QString target = dir.filePath(QStringLiteral("out"));
    // The whole extraction is refused with the reason, and the target folder is not even created.
    QCOMPARE(extract(path, target), error);
    QVERIFY(!QFileInfo::exists(target));
    // The fixture's base name gives the member names, e.g. "deflate64.zip" gives "deflate64.txt"
    // and "deflate64.tbl".
    const QString name = QFileInfo(archive).completeBaseName();
    // Reading into memory must fail with the identical message rather than return the card without
    // the unreadable member.
    QCOMPARE(errorOf([&] { ReadArchiveMembers(*LoadArchiveModule(), path, {name + ".txt", name + ".tbl"}); }), error);
}

void TestArchive::plainArchivesAreReadDirectly_data()
{
    QTest::addColumn<uint>("level");  // of the save
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("direct");
    // What the module saves is read without libzip's set-up...
    QTest::newRow("saved at level 2") << 2u << "" << true;
    QTest::newRow("saved at level 0") << 0u << "" << true;
    // ...but a member whose check sum differs is damaged, on either road.
    QTest::newRow("deflated, check sum differs") << 2u << "crc" << false;
    QTest::newRow("stored, check sum differs") << 0u << "crc" << false;
    QTest::newRow("deflated, data damaged") << 2u << "data" << false;
}

void TestArchive::plainArchivesAreReadDirectly()
{
    QFETCH(uint, level);
    QFETCH(QString, damage);
    QFETCH(bool, direct);
    QTemporaryDir dir;
    // Two text members and a bitmap from solidBitmap, so the archive mixes text and image data.
    const QStringList names{QStringLiteral("Karta.tbl"), QStringLiteral("Karta.txt"), QStringLiteral("Karta1.bmp")};
    const IOutArchive out = CreateOutArchive();
    // Property "X" carries the compression level; 0 makes the save store members, as the roundTrip
    // rows show.
    out->SetProperty(QStringLiteral("X"), level);
    for (const QString& name : names) {
        writeFile(dir.filePath(name), name == names[2] ? solidBitmap(0, 90, 200) : kCard);
        out->AddFile(dir.filePath(name), name);
    }
    const QString archive = dir.filePath(QStringLiteral("Karta.tvn"));
    VERIFY_NO_ERROR(errorOf([&] { out->SaveToFile(archive); }));
    if (!damage.isEmpty()) {
        // The text, in both of its headers.
        QByteArray zip = readFile(archive);
        qsizetype at = -1;
        // Walks every ZIP local file header (signature PK\3\4). Its fixed part is 30 bytes and the
        // name follows, so the header whose 9 bytes at offset 30 read "Karta.txt" is the text
        // member.
        for (qsizetype p = zip.indexOf("PK\x03\x04"); p >= 0; p = zip.indexOf("PK\x03\x04", p + 4))
            if (zip.mid(p + 30, 9) == "Karta.txt")
                at = p;
        QVERIFY(at >= 0);
        if (damage == QLatin1String("crc")) {
            // Offset 14 of a local header holds the CRC-32; flipping its lowest bit makes the
            // check sum disagree with the data.
            zip[at + 14] = char(zip[at + 14] ^ 1);
            // A central directory header has 46 fixed bytes before its name, so the name found
            // after the first PK\1\2 minus 46 is that header's start; its CRC-32 sits at offset 16
            // and is flipped the same way so both headers agree.
            const qsizetype central = zip.indexOf("Karta.txt", zip.indexOf("PK\x01\x02")) - 46;
            zip[central + 16] = char(zip[central + 16] ^ 1);
        } else {
            // Offset 18 holds the compressed size. Data is taken to start at at + 30 + 9, right
            // after the name, which holds while the header has no extra field; e.g. packed 100
            // flips the four bytes at at+89 to at+92 by XOR with 0xFF.
            const qsizetype packed = qFromLittleEndian<quint32>(zip.constData() + at + 18);
            for (qsizetype i = at + 30 + 9 + packed / 2; i < at + 30 + 9 + packed / 2 + 4; ++i)
                zip[i] = char(zip[i] ^ 0xFF);
        }
        writeFile(archive, zip);
    }
    const QString folder = dir.filePath(QStringLiteral("out"));
    VERIFY_NO_ERROR(extract(archive, folder));
    const Tree extracted = snapshot(folder);
    const IArchiveModule module = LoadArchiveModule();
    // The counter is read before and after, so only this read is measured; damaged rows must take
    // the other road, with a difference of zero.
    const std::uint64_t before = ArchivesReadDirectly(*module);
    QList<TArchiveMember> members;
    VERIFY_NO_ERROR(errorOf([&] { members = ReadArchiveMembers(*module, archive, names); }));
    QCOMPARE(ArchivesReadDirectly(*module) - before, std::uint64_t(direct ? 1 : 0));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Every member is found even when damaged, and its data equals whatever extraction wrote
        // for it.
        QVERIFY(members[i].found);
        QCOMPARE(members[i].data, extracted.value(names[i]));
    }
}

void TestArchive::hostileNamesStayInside()
{
    // A random tag keeps the names unique, so files from another run cannot pass for escapes and
    // any file found outside was made by this extraction.
    const QString tag = QStringLiteral("gtivona-tst-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString absolute = QStringLiteral("/tmp/%1-abs.txt").arg(tag);
    QVERIFY(!QFileInfo::exists(absolute));
    QTemporaryDir source;
    const QString archive = source.filePath(QStringLiteral("hostile.zip"));
    // Members escape upward with "..", via a backslash, through a sub-folder and by an absolute
    // path. "link" is a Unix (create_system 3) symlink member: mode 0o120777 in the top 16 bits of
    // external_attr, with the target as its data.
    runPython(QStringLiteral(R"(
import sys, zipfile
archive, tag, absolute = sys.argv[1:]
with zipfile.ZipFile(archive, "w") as z:
    for name in ["../%s-up.txt", "a/../../%s-updown.txt", "..\\%s-back.txt", "../../%s-upup.txt"]:
        z.writestr(name % tag, b"outside")
    z.writestr(absolute, b"outside")
    z.writestr("ok.txt", b"inside")
    z.writestr("sub/../inside.txt", b"inside too")
    link = zipfile.ZipInfo("link")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, "../%s-link.txt" % tag)
)"),
              {archive, tag, absolute});
    QVERIFY(QFileInfo::exists(archive));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    VERIFY_NO_ERROR(extract(archive, target));

    Tree inside = snapshot(target);
    // A link member may come out as a plain file holding its target, never as a link.
    if (inside.contains(QStringLiteral("link")))
        QCOMPARE(inside.take(QStringLiteral("link")), ("../" + tag + "-link.txt").toUtf8());
    // "sub/../inside.txt" comes out as inside.txt at the top, and nothing else is written inside.
    QCOMPARE(inside, Tree({{QStringLiteral("ok.txt"), "inside"}, {QStringLiteral("inside.txt"), "inside too"}}));
    // The parent temp folder holds only "out", so no "../" name landed one level up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("out")});
    QVERIFY(!QFileInfo::exists(absolute));
    // "../../" would land in the parent of the temp folder, checked by the tag-based name there.
    QVERIFY(!QFileInfo::exists(QFileInfo(dir.path()).dir().filePath(tag + "-upup.txt")));
}

void TestArchive::roundTrip_data()
{
    QTest::addColumn<uint>("level");
    QTest::addColumn<int>("method");     // of the compressible member
    // Deflate keeps a level hint in flag bits 1-2: 0 normal, 1 maximum, 2 fast, which the rows
    // pair with levels 3, 9 and 2.
    QTest::addColumn<int>("levelBits");  // deflate option bits 1-2 of the general purpose flags
    QTest::newRow("level 2, saving a card") << 2u << 8 << 2;
    QTest::newRow("level 3, new card") << 3u << 8 << 0;
    QTest::newRow("level 9") << 9u << 8 << 1;
    QTest::newRow("level 0 stores") << 0u << 0 << 0;
}

void TestArchive::roundTrip()
{
    QFETCH(uint, level);
    QFETCH(int, method);
    QFETCH(int, levelBits);
    QTemporaryDir dir;
    const QString card = QStringLiteral(u"Karta č.1.tbl");
    QByteArray binary;
    // 5000 bytes from arithmetic, the low byte of each value kept; e.g. i = 1 gives 7919 >> 3 =
    // 989, stored as 989 - 3*256 = 221.
    for (int i = 0; i < 5000; ++i)
        binary += char((i * 7919) >> 3);
    const Tree expected{
        {card, kCard}, {QStringLiteral(u"obrázek foto.bin"), binary}, {QStringLiteral("empty.txt"), QByteArray()}};

    const IOutArchive out = CreateOutArchive();
    out->SetProperty(QStringLiteral("X"), level);
    // QMap keys come back sorted, and that order fixes which numbered temp file feeds which member
    // name.
    const QStringList members = expected.keys();
    for (int i = 0; i < members.size(); ++i)
        out->AddFile(dir.filePath(QString::number(i)), members[i]);
    // Listed but never created: the save must go through without error and leave missing.txt out,
    // as the expected tree shows.
    out->AddFile(dir.filePath(QStringLiteral("never-written")), QStringLiteral("missing.txt"));
    // Content is read at save, not when listed.
    for (int i = 0; i < members.size(); ++i)
        writeFile(dir.filePath(QString::number(i)), expected[members[i]]);
    const QString archive = dir.filePath(QStringLiteral("card.tvn"));
    VERIFY_NO_ERROR(errorOf([&] { out->SaveToFile(archive); }));

    QTemporaryDir back;
    VERIFY_NO_ERROR(extract(archive, back.path()));
    // filesOnly drops folder markers so only file contents are compared.
    QCOMPARE(filesOnly(snapshot(back.path())), expected);

    Tree seen;
    for (const QJsonValue& value : pythonMembers(archive)) {
        const QJsonObject member = value.toObject();
        const QString name = member[QStringLiteral("name")].toString();
        seen[name] = QByteArray::fromBase64(member[QStringLiteral("data")].toString().toLatin1());
        const int flags = member[QStringLiteral("flags")].toInt();
        // The UTF-8 name flag (0x800) is set for the two non-ASCII names and clear for the plain
        // ASCII "empty.txt".
        QCOMPARE(bool(flags & 0x800), name != QLatin1String("empty.txt"));
        if (name == card) {
            QCOMPARE(member[QStringLiteral("method")].toInt(), method);
            // Method 8 is deflate and 0 stored; e.g. the level 9 row expects (flags >> 1) & 3 ==
            // 1.
            if (method == 8)
                QCOMPARE((flags >> 1) & 3, levelBits);
        }
    }
    QCOMPARE(seen, expected);

    // unzip -tqq tests every member's CRC quietly and exits 0 on success; the check is skipped
    // where unzip is not installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QCOMPARE(QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archive}), 0);
}

void TestArchive::emptyArchive_data()
{
    QTest::addColumn<bool>("listMissingFile");
    QTest::addColumn<bool>("previousArchive");
    QTest::newRow("nothing listed, new file") << false << false;
    // A listed file that does not exist yields an empty archive even when it replaces a sample
    // archive.
    QTest::newRow("listed file missing, replacing an archive") << true << true;
}

void TestArchive::emptyArchive()
{
    QFETCH(bool, listMissingFile);
    QFETCH(bool, previousArchive);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("card.tvn"));
    if (previousArchive)
        QVERIFY(QFile::copy(fixture(QStringLiteral("sample.zip")), archive));
    const IOutArchive out = CreateOutArchive();
    if (listMissingFile)
        out->AddFile(dir.filePath(QStringLiteral("gone.tbl")), QStringLiteral("gone.tbl"));
    VERIFY_NO_ERROR(errorOf([&] { out->SaveToFile(archive); }));

    // The whole file is the 22-byte ZIP end record with every field zero, i.e. an archive with no
    // members, whatever was at the path before.
    QCOMPARE(readFile(archive), QByteArray("PK\x05\x06") + QByteArray(18, '\0'));
    // Only the archive remains: no temp file, and the missing listed file is not created.
    QCOMPARE(snapshot(dir.path()).keys(), QStringList{QStringLiteral("card.tvn")});
    QCOMPARE(pythonMembers(archive), QJsonArray());
    QTemporaryDir back;
    VERIFY_NO_ERROR(extract(archive, back.path()));
    QVERIFY(QDir(back.path()).isEmpty());
}

void TestArchive::failedSaveKeepsPreviousArchive_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("reason");
    const QStringList content{QStringLiteral("content.txt")};
    // "folder" is a directory listed as a member, so reading it as a file fails.
    QTest::newRow("a listed path is a folder")
        << "previous.tvn" << (content + QStringList{QStringLiteral("folder")}) << "Is a directory";
    QTest::newRow("target folder missing") << "nowhere/card.tvn" << content << "No such file or directory";
    // libzip has written the whole archive when the final rename fails.
    QTest::newRow("target is a folder") << "folder" << content << "Is a directory";
    QTest::newRow("empty archive, target is a folder") << "folder" << QStringList() << "Is a directory";
}

void TestArchive::failedSaveKeepsPreviousArchive()
{
    QFETCH(QString, target);
    QFETCH(QStringList, files);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(fixture(QStringLiteral("sample.zip")), dir.filePath(QStringLiteral("previous.tvn"))));
    writeFile(dir.filePath(QStringLiteral("content.txt")), kCard);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    writeFile(dir.filePath(QStringLiteral("folder/inside.txt")), "inside");
    // Taken after all setup, so the comparison at the end covers the previous archive, the content
    // file and the folder with its file.
    const Tree before = snapshot(dir.path());

    const IOutArchive out = CreateOutArchive();
    out->SetProperty(QStringLiteral("X"), 2);
    for (const QString& file : files)
        out->AddFile(dir.filePath(file), file);
    const QString message = errorOf([&] { out->SaveToFile(dir.filePath(target)); });
    // Only part of the message is fixed: it must contain the system's reason text.
    QVERIFY2(message.contains(reason), qPrintable(message));

    // Whatever failed, the folder is byte for byte as before: the previous archive is untouched
    // and no temp file is left.
    QCOMPARE(snapshot(dir.path()), before);
}

void TestArchive::moduleNotLoadable_data()
{
    QTest::addColumn<QByteArray>("module");  // the file "7z.dll", none when empty
    QTest::newRow("no module file") << QByteArray();
    QTest::newRow("not a library") << QByteArray("MZ this is no shared object");
}

void TestArchive::moduleNotLoadable()
{
    QFETCH(QByteArray, module);
    ProgramFolderFixture program(false);
    // With an empty row no 7z.dll is written into the second program folder.
    if (!module.isEmpty())
        writeFile(program.file(QStringLiteral("7z.dll")), module);
    SetProgramFolder(program.path());
    // Restores the shared module folder even when a check below fails and returns early, so later
    // cases still find a loadable module.
    const auto restore = qScopeGuard([this] { SetProgramFolder(m_program.path()); });
    QVERIFY_THROWS_EXCEPTION(ESevenZipError, CreateInArchive());
    // Both factories must fail, and the message must name the module file's full path.
    const QString message = errorOf([] { CreateOutArchive(); });
    QVERIFY2(message.contains(program.file(QStringLiteral("7z.dll"))), qPrintable(message));
}

namespace {

// A process that holds the lock of file until it is killed.
std::unique_ptr<QProcess> lockHolder(const QString& file)
{
    // flock takes the lock on file and then runs "sleep 60" while holding it, so the lock lasts
    // until the process is killed.
    auto holder = std::make_unique<QProcess>();
    holder->start(QStringLiteral("flock"), {file, QStringLiteral("sleep"), QStringLiteral("60")});
    holder->waitForStarted();
    // Locked once our own attempt fails.
    for (int i = 0; i < 500; ++i) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free)
            break;
        QTest::qWait(10);
    }
    return holder;
}

}  // namespace

void TestArchive::removesStrayTempFiles()
{
    QTemporaryDir dir;
    // "true" exits at once, leaving a pid that names no running process.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    QProcess alive;
    // A running process that is not a writer and holds no lock, so a file named after its pid must
    // still count as stray.
    alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(alive.waitForStarted());
    const qint64 livePid = alive.processId();
    const auto name = [](qint64 pid, const char* rest) {
        return QStringLiteral(".gtz-%1-%2").arg(pid).arg(QLatin1String(rest));
    };
    // name, minutes old, locked by a running process, removed
    // Killed a moment ago and not yet reaped: its number still names a process.
    const pid_t zombie = ::fork();
    // The child exits at once and stays a zombie until the guard reaps it, so its pid still names
    // a process during the check.
    if (zombie == 0)
        ::_exit(0);
    QVERIFY(zombie > 0);
    const auto reap = qScopeGuard([zombie] { ::waitpid(zombie, nullptr, 0); });
    // name, minutes old, locked by a running process, removed. A save holds the lock on its
    // file for the file's whole life: a file nobody holds locked is stray, whatever its number.
    const QList<std::tuple<QString, int, bool, bool>> files{
        {name(deadPid, "000000000001.tmp"), 0, false, true},                // its writer was killed
        {name(deadPid, "000000000002.tmp"), 0, true, false},                // locked all the same
        {name(livePid, "000000000003.tmp"), 0, false, true},                // the number went to another program
        {name(zombie, "000000000004.tmp"), 0, false, true},                 // its writer killed, not yet reaped
        {name(livePid, "000000000005.tmp"), 5, true, false},                // a long save
        {QStringLiteral(".gtz-00000000000a.tmp.Xy12Ab"), 0, false, false},  // an older build's, new
        // Only the writers' own names: a card or a user's file never, however old.
        {QStringLiteral(".gtz-00000000000b.tmp"), 5, false, false},
        {QStringLiteral(".gtz-stará"), 5, false, false},
        {QStringLiteral(".gtz-1-moje karta"), 0, false, false},
        {QStringLiteral(".gtz-1-000000000008.tmp.tvn"), 5, false, false},
        {QStringLiteral(".gtz-1-00000000000C.tmp"), 5, false, false},
        {QStringLiteral("card.tvn"), 5, false, false},
        {QStringLiteral("gtz-1-000000000006.tmp"), 5, false, false},
    };
    std::vector<std::unique_ptr<QProcess>> holders;
    QStringList kept;
    for (const auto& [file, minutes, locked, removed] : files) {
        const QString path = dir.filePath(file);
        writeFile(path, "partial");
        // Sets both access and modification time back by the given minutes, so age can be told
        // apart from the lock as the reason for keeping a file.
        const utimbuf times{time(nullptr) - minutes * 60, time(nullptr) - minutes * 60};
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        if (locked)
            holders.push_back(lockHolder(path));
        if (!removed)
            kept << file;
    }
    // A folder with a writer's name is kept too, so only plain files are candidates for removal.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".gtz-1-000000000007.tmp")));
    kept << QStringLiteral(".gtz-1-000000000007.tmp");

    VERIFY_NO_ERROR(errorOf([&] { RemoveStrayWriteFiles(dir.path()); }));

    // Names are sorted on both sides so the comparison does not depend on listing order.
    QStringList left = snapshot(dir.path()).keys();
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
    // Kills the lock holders and the sleeping process first, then waits for each, so no child
    // outlives the test.
    for (const auto& holder : holders)
        holder->kill();
    alive.kill();
    for (const auto& holder : holders)
        holder->waitForFinished();
    alive.waitForFinished();
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
