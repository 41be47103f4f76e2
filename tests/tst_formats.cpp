// The card files byte for byte: table lines, the note text, the code page, the working folder;
// and the message boxes, which the program shows without keeping them.

#include "Cp1250.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "TivoTechs.h"
#include "Unit1.h"

#include <QDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Each slot with a matching _data function runs once per row of that table, taking its columns by
// name through QFETCH; the other slots run once.
class TstFormats : public QObject {
    Q_OBJECT
private slots:
    void tableRead_data();
    void tableRead();
    void tableWrite_data();
    void tableWrite();
    void noteRoundTrip_data();
    void noteRoundTrip();
    void codePage();
    void keysAndValues_data();
    void keysAndValues();
    void clearTempFolder();
    void boxesKeptOnlyWhileRecorded();
};

void TstFormats::tableRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF") << QByteArray("a=1\r\nb=2\r\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("lone LF") << QByteArray("a=1\nb=2\n") << QStringList{"a=1", "b=2"};
    QTest::newRow("lone CR") << QByteArray("a=1\rb=2\r") << QStringList{"a=1", "b=2"};
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("last line without end") << QByteArray("a=1\r\nb=2") << QStringList{"a=1", "b=2"};
    // Only CR followed directly by LF joins into one line end, so in "a\n\rb" the LF ends "a", the
    // lone CR ends an empty line, and three lines come out.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("empty lines kept") << QByteArray("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
    QTest::newRow("only a line end") << QByteArray("\r\n") << QStringList{""};
    // The explicit length keeps the NUL and the bytes after it inside the array, so the row shows
    // that the reader itself stops at the NUL, still giving the partial line "b=".
    QTest::newRow("NUL ends the text") << QByteArray("a=1\r\nb=\0zz\r\nc\r\n", 14) << QStringList{"a=1", "b="};
    QTest::newRow("nothing trimmed") << QByteArray("  k = v  \r\n\t\r\n") << QStringList{"  k = v  ", "\t"};
    // The letters after \xf8 and \xe1 are written as escapes because a hex escape in C++ would
    // otherwise swallow the following hex digits 'e' and 'd' into one value.
    QTest::newRow("code page bytes") << QByteArray("P\xf8\x65\x64m\xect=\x9e\xe1\x64n\xfd\r\n")
                                     << QStringList{QStringLiteral("Předmět=žádný")};
}

void TstFormats::tableRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(TableLinesFromBytes(bytes), lines);
}

void TstFormats::tableWrite_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");
    // Writing puts CR LF after every line, the last included, so no lines give no bytes while one
    // empty line gives "\r\n"; reading "\r\n" gives that one empty line back.
    QTest::newRow("empty table") << QStringList() << QByteArray();
    QTest::newRow("CR LF after every line") << QStringList{"a=1", "b=2"} << QByteArray("a=1\r\nb=2\r\n");
    QTest::newRow("empty line") << QStringList{""} << QByteArray("\r\n");
    QTest::newRow("code page") << QStringList{QStringLiteral("Předmět=Hodnota")}
                               << QByteArray("P\xf8\x65\x64m\xect=Hodnota\r\n");
    // Each character outside the code page becomes one '?', and the emoji, two UTF-16 units in a
    // QString, also yields a single '?'.
    QTest::newRow("unknown character") << QStringList{QStringLiteral("a=\u4e2d\U0001F600b")} << QByteArray("a=??b\r\n");
}

void TstFormats::tableWrite()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TableLinesToBytes(lines), bytes);
}

void TstFormats::noteRoundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("empty") << QByteArray() << QString() << QByteArray();
    QTest::newRow("no end after last line") << QByteArray("a\r\nb") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("final line end kept") << QByteArray("a\r\n") << QStringLiteral("a\n") << QByteArray("a\r\n");
    QTest::newRow("lone LF becomes CR LF")
        << QByteArray("a\nb\n") << QStringLiteral("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone CR becomes CR LF") << QByteArray("a\rb") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << QStringLiteral("\n\n") << QByteArray("\r\n\r\n");
    QTest::newRow("NUL ends the text") << QByteArray("ab\0cd", 5) << QStringLiteral("ab") << QByteArray("ab");
    QTest::newRow("no-break space survives")
        << QByteArray("a\xa0z") << QStringLiteral("a\u00a0z") << QByteArray("a\xa0z");
}

void TstFormats::noteRoundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    // Reading turns CR LF, lone CR and lone LF each into "\n"; saving writes CR LF for each "\n"
    // and adds none at the end, so a missing or present final line end is kept.
    QCOMPARE(NoteTextFromBytes(file), text);
    // Through the text field, as an open and a save take it.
    QPlainTextEdit memo;
    // The text goes through a real QPlainTextEdit, so the row also checks that MemoText returns
    // what setPlainText was given, with no line ends changed.
    memo.setPlainText(NoteTextFromBytes(file));
    QCOMPARE(NoteTextToBytes(MemoText(&memo)), saved);
}

void TstFormats::codePage()
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    // Every byte survives the way into the widgets and back.
    QCOMPARE(ToCp1250(FromCp1250(all)), all);
    QCOMPARE(FromCp1250(QByteArray("\x8a\x8e\x9a\x9e\xc8\xe8\xd8\xf8\xd9\xf9")), QStringLiteral("ŠŽšžČčŘřŮů"));
    // The euro sign and sharp s have code-page bytes 0x80 and 0xDF; the Cyrillic letter has none
    // and becomes '?'.
    QCOMPARE(ToCp1250(QStringLiteral("€ß\u0416")), QByteArray("\x80\xdf?"));
}

void TstFormats::keysAndValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The line is split at its first '=' only; with no '=' the key is empty and the whole line is
    // the value, and no blanks are trimmed on either side.
    QTest::newRow("plain") << "a=1"
                           << "a"
                           << "1";
    QTest::newRow("no equals sign") << "whole line"
                                    << ""
                                    << "whole line";
    QTest::newRow("two equals signs") << "a=b=c"
                                      << "a"
                                      << "b=c";
    QTest::newRow("only equals sign") << "="
                                      << ""
                                      << "";
    QTest::newRow("blanks kept") << " a = b "
                                 << " a "
                                 << " b ";
}

void TstFormats::keysAndValues()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(TValueListEditor::KeyOf(line), key);
    QCOMPARE(TValueListEditor::ValueOf(line), value);
}

void TstFormats::clearTempFolder()
{
    QTemporaryDir dir;
    const QString d = dir.path() + u'/';
    writeFile(d + "Karta.tbl", "x");
    writeFile(d + "Karta1.bmp", "x");
    writeFile(d + ".hidden", "keep");
    QDir(d).mkdir("sub");
    writeFile(d + "sub/inner.txt", "keep");
    QTemporaryDir outside;
    writeFile(outside.path() + "/target", "keep");
    // The link points to a file in another folder, so the checks below show that the link itself
    // goes while its target is left as it was.
    QVERIFY(QFile::link(outside.path() + "/target", d + "link"));
    // A socket stands for the files that are no ordinary files.
    const QByteArray sockPath = QFile::encodeName(d + "sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // qstrncpy stops at the size of sun_path and always ends the copy with a NUL.
    qstrncpy(addr.sun_path, sockPath.constData(), sizeof addr.sun_path);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);

    // The named cards' working files go whatever their letter case, hidden or not.
    writeFile(d + ".x.tbl", "x");
    writeFile(d + ".X1.BMP", "x");
    writeFile(d + ".y.tbl", "keep");
    // Top-level ordinary files not starting with '.' go, as do hidden ones whose names start with
    // a named card in any letter case, so ".y.tbl", naming no listed card, stays.
    ClearTempFolder(d, {".x"});
    ::close(fd);

    QVERIFY(!QFile::exists(d + ".x.tbl"));
    QVERIFY(!QFile::exists(d + ".X1.BMP"));
    QCOMPARE(readFile(d + ".y.tbl"), QByteArray("keep"));

    QVERIFY(!QFile::exists(d + "Karta.tbl"));
    QVERIFY(!QFile::exists(d + "Karta1.bmp"));
    QVERIFY(!QFileInfo(d + "link").isSymLink());
    QCOMPARE(readFile(outside.path() + "/target"), QByteArray("keep"));
    QCOMPARE(readFile(d + ".hidden"), QByteArray("keep"));
    QCOMPARE(readFile(d + "sub/inner.txt"), QByteArray("keep"));
    QVERIFY(QFileInfo::exists(d + "sock"));
}

void TstFormats::boxesKeptOnlyWhileRecorded()
{
    // Nothing here has used the seams of the boxes, as in the program itself.
    QTimer closer;
    // The timer fires every 20 ms while a box is shown, so each box gets a close request and the
    // show calls below return without a user.
    connect(&closer, &QTimer::timeout, this, [] { CloseRequestToBox(); });
    closer.start(20);
    ShowMessage("shown and gone");
    ShowErrorBox("shown and gone too");
    // Boxes shown before RecordShownBoxes leave nothing behind, so the list is still empty after
    // two boxes.
    QVERIFY(ShownBoxes().isEmpty());
    RecordShownBoxes();
    ShowErrorBox("recorded");
    // Stopped before the checks so that no further close request fires while the recorded list is
    // read.
    closer.stop();
    QCOMPARE(ShownBoxes().size(), 1);
    QCOMPARE(ShownBoxes().at(0).text, QStringLiteral("recorded"));
}

// QTEST_MAIN creates a QApplication, which the text field and the message boxes in these slots
// need.
QTEST_MAIN(TstFormats)
#include "tst_formats.moc"
