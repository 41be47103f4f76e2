// The readers of the settings and layout files: number conversion, the text-file reader,
// the column-title splitting and the font-style text; and what a killed write of those files
// leaves for the next start.

#include "FileUtil.h"
#include "TestSupport.h"
#include "TivoTechs.h"
#include "Unit1.h"
#include "VclConvert.h"
#include "VclErrors.h"

#include <QtTest>

#include <sys/file.h>

// Most functions here test pure readers and converters. strayWritesGoAtStart alone starts the
// program, through its own fixture.
class TstSettingsReaders : public QObject {
    Q_OBJECT
private slots:
    void strToInt_data();
    void strToInt();
    void strToIntFails_data();
    void strToIntFails();
    void readLine_data();
    void readLine();
    void readInteger_data();
    void readInteger();
    void readIntegerFails_data();
    void readIntegerFails();
    void splitDelimited_data();
    void splitDelimited();
    void splitOtherDelimiters();
    void fontStyleToText_data();
    void fontStyleToText();
    void textToFontStyle_data();
    void textToFontStyle();
    void fontStylesOnQFont();
    void strayWritesGoAtStart();
};

// Leading blanks and one sign are allowed before the digits. Hex takes a prefix of $, x, X, 0x or
// 0X, and a sign may come before the prefix.
void TstSettingsReaders::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "387" << 387;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading zeros") << "000000000000167" << 167;
    QTest::newRow("plus") << "+12" << 12;
    QTest::newRow("minus") << "-12" << -12;
    QTest::newRow("leading blanks") << "   42" << 42;
    QTest::newRow("blanks then sign") << "  -7" << -7;
    QTest::newRow("system colour") << "-16777201" << -16777201;
    QTest::newRow("window text colour") << "-16777208" << -16777208;
    QTest::newRow("default back colour") << "14732990" << 14732990;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    QTest::newRow("int min") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("x hex lower digits") << "x1f" << 31;
    QTest::newRow("X hex") << "X1F" << 31;
    QTest::newRow("0x hex") << "0x1F" << 31;
    QTest::newRow("0X hex") << "0X1F" << 31;
    QTest::newRow("negative hex") << "-$10" << -16;
    QTest::newRow("blanks before hex") << " $FF" << 255;
    QTest::newRow("hex int max") << "$7FFFFFFF" << 2147483647;
    // Hex keeps all 32 bits and wraps: 0xFFFFFFFF is 4294967295, minus 2^32 is -1.
    QTest::newRow("hex wraps to negative") << "$FFFFFFFF" << -1;
    QTest::newRow("hex sign bit") << "$80000000" << int(-2147483647 - 1);
    // 0xFF00000F is 4278190095, minus 4294967296 is -16777201, the same value as the decimal
    // system colour row.
    QTest::newRow("hex system colour") << "$FF00000F" << -16777201;
    // The wrapped value -1 is negated, which gives 1.
    QTest::newRow("negated wrapped hex") << "-$FFFFFFFF" << 1;
    QTest::newRow("hex leading zeros") << "$000000000001" << 1;
}

void TstSettingsReaders::strToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

// Every row must throw EConvertError with the text quoted back unchanged.
void TstSettingsReaders::strToIntFails_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    // Blanks are allowed only before the number, never after it.
    QTest::newRow("trailing blank") << "12 ";
    QTest::newRow("trailing letter") << "12a";
    QTest::newRow("sign only") << "-";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("blank after sign") << "- 1";
    // Only blanks are skipped at the front; a tab is a failure.
    QTest::newRow("tab before") << "\t1";
    QTest::newRow("trailing CR") << "1\r";
    // Decimal values are checked against the int range, while hex wraps; only hex wider than 32
    // bits fails.
    QTest::newRow("decimal over max") << "2147483648";
    QTest::newRow("decimal under min") << "-2147483649";
    QTest::newRow("far too long") << "99999999999999999999";
    QTest::newRow("hex over 32 bits") << "$100000000";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("0x only") << "0x";
    QTest::newRow("hex digit without prefix") << "1F";
    QTest::newRow("bad hex digit") << "$1G";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("Czech text") << QStringLiteral("dvě");
}

void TstSettingsReaders::strToIntFails()
{
    QFETCH(QString, text);
    try {
        const int v = StrToInt(text);
        QFAIL(qPrintable(QStringLiteral("converted to %1").arg(v)));
    } catch (const EConvertError& e) {
        // The message quotes the text as given: "12 " gives "'12 ' is not a valid integer value".
        QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// A line ends at LF, and a CR is removed only directly before that LF. After the end, each read
// gives an empty string.
void TstSettingsReaders::readLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");  // read one after another, past the end
    QTest::addColumn<int>("eofAfter");       // lines read when Eof first holds

    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b", "", ""} << 2;
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b", ""} << 2;
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << QStringList{"a", "b", ""} << 2;
    QTest::newRow("empty file") << QByteArray() << QStringList{"", ""} << 0;
    QTest::newRow("empty lines") << QByteArray("\r\n\r\nc\r\n") << QStringList{"", "", "c", ""} << 3;
    QTest::newRow("trailing empty line") << QByteArray("a\r\n\r\n") << QStringList{"a", "", ""} << 2;
    QTest::newRow("lone CR stays in the line") << QByteArray("a\rb\r\nc") << QStringList{"a\rb", "c", ""} << 2;
    // Only the CR right before the LF is removed, so the first CR stays.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a\r", "b"} << 2;
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QStringList{"a\r", ""} << 1;
    // A CR after the LF begins the next line.
    QTest::newRow("LF CR") << QByteArray("a\n\rb\n") << QStringList{"a", "\rb", ""} << 2;
    QTest::newRow("blanks kept") << QByteArray(" 1 \r\n\t\r\n") << QStringList{" 1 ", "\t"} << 2;
    // Bytes outside ASCII are mapped through the reader's code page to the expected characters.
    QTest::newRow("code page") << QByteArray("P\xf8\x65\x64m\xect;Hodnota\r\n")
                               << QStringList{QStringLiteral("Předmět;Hodnota"), ""} << 1;
}

void TstSettingsReaders::readLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(int, eofAfter);
    TTextFileReader reader(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        // Eof holds once every byte is consumed. For "a\r\nb" it holds after two reads, even
        // though no line end follows "b".
        QCOMPARE(reader.Eof(), i >= eofAfter);
        QCOMPARE(reader.ReadLine(), lines[i]);
    }
    QVERIFY(reader.Eof());
}

void TstSettingsReaders::readInteger_data()
{
    // A config file: line 1 read as text, the number, then the lines after it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("plain") << QByteArray("t\r\n14732990\r\n1\r\n0\r\n") << 14732990 << QStringList{"1", "0", ""};
    QTest::newRow("system colour") << QByteArray("t\r\n-16777201\r\n1\r\n") << -16777201 << QStringList{"1", ""};
    // The number is found by skipping whitespace across lines, so an empty line before it moves
    // every later line down by one.
    QTest::newRow("empty line before the number shifts the rest")
        << QByteArray("t\r\n\r\n255\r\n1\r\n1\r\n0\r\n0\r\n") << 255 << QStringList{"1", "1", "0", "0", ""};
    // Blanks, tabs, NULs and line ends are skipped before the number. The number ends at the next
    // blank, tab, CR or LF, and the rest of its line up to LF is dropped.
    QTest::newRow("blanks, tabs and NUL skipped")
        << QByteArrayLiteral("t\r\n \t\0\r\n  42\r\nx\r\n") << 42 << QStringList{"x", ""};
    QTest::newRow("rest of the line skipped")
        << QByteArray("t\r\n12 abc 99\r\nnext\r\n") << 12 << QStringList{"next", ""};
    QTest::newRow("rest after a tab skipped") << QByteArray("t\r\n12\tzz\nnext") << 12 << QStringList{"next", ""};
    // The CR ends the number, and everything up to the next LF, "not a line" included, is dropped.
    QTest::newRow("lone CR ends the word, not the line")
        << QByteArray("t\r\n12\rnot a line\r\nnext") << 12 << QStringList{"next", ""};
    // "next" has no line end, so Eof holds right after reading it and no empty line is listed.
    QTest::newRow("hex") << QByteArray("t\r\n$FF\r\nnext") << 255 << QStringList{"next"};
    QTest::newRow("0x hex") << QByteArray("t\r\n0x1f\r\nnext") << 31 << QStringList{"next"};
    QTest::newRow("last line without end") << QByteArray("t\r\n77") << 77 << QStringList{""};
    // Reaching the end before any number gives 0, not an error.
    QTest::newRow("file ends after line 1") << QByteArray("t\r\n") << 0 << QStringList{""};
    QTest::newRow("file ends after blank lines") << QByteArray("t\r\n\r\n  \r\n") << 0 << QStringList{""};
    // Only 32 characters form the number: 32 zeros read as 0, and the "5" is dropped with the rest
    // of the line.
    QTest::newRow("32 characters at most")
        << QByteArray("t\r\n" + QByteArray(32, '0') + "5\r\nnext") << 0 << QStringList{"next"};
}

void TstSettingsReaders::readInteger()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, value);
    QFETCH(QStringList, after);
    TTextFileReader reader(bytes);
    QCOMPARE(reader.ReadLine(), QStringLiteral("t"));
    QCOMPARE(reader.ReadInteger(), value);
    for (const QString& line : after)
        QCOMPARE(reader.ReadLine(), line);
    QVERIFY(reader.Eof());
}

// Each row is one number line, read straight away with ReadInteger.
void TstSettingsReaders::readIntegerFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("letters") << QByteArray("abc\r\n");
    QTest::newRow("trailing letter") << QByteArray("12a\r\n");
    QTest::newRow("out of range") << QByteArray("2147483648\r\n");
    QTest::newRow("sign only") << QByteArray("-\r\n");
    // The first 32 ones are out of the int range, so this fails even though the 33rd is cut.
    QTest::newRow("more than 32 digits") << QByteArray(QByteArray(33, '1') + "\r\n");
}

void TstSettingsReaders::readIntegerFails()
{
    QFETCH(QByteArray, bytes);
    TTextFileReader reader(bytes);
    try {
        const int v = reader.ReadInteger();
        QFAIL(qPrintable(QStringLiteral("read %1").arg(v)));
    } catch (const EInOutError& e) {
        // Conversion failures come out as EInOutError with this fixed message, not with StrToInt's
        // quoted text.
        QCOMPARE(e.Message(), QStringLiteral("Invalid numeric input"));
    }
}

// By default ';' splits and '"' quotes. Unquoted blanks and tabs also split, and whitespace around
// titles is skipped.
void TstSettingsReaders::splitDelimited_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("two titles") << QStringLiteral("Předmět;Hodnota")
                                << QStringList{QStringLiteral("Předmět"), "Hodnota"};
    QTest::newRow("two words give two titles") << "two words;Hodnota" << QStringList{"two", "words", "Hodnota"};
    QTest::newRow("quotes keep the blank") << "\"two words\";Hodnota" << QStringList{"two words", "Hodnota"};
    QTest::newRow("nothing between two delimiters") << "a;;b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing delimiter") << "a;" << QStringList{"a", ""};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blanks only") << " \t " << QStringList();
    QTest::newRow("leading blanks skipped") << "  a;b" << QStringList{"a", "b"};
    QTest::newRow("blanks around the delimiter") << "a ; b" << QStringList{"a", "b"};
    // Only a delimiter that is the very last character adds an empty title; "a; " ends with a
    // blank, so it gives just "a".
    QTest::newRow("delimiter then blank is not trailing") << "a; " << QStringList{"a"};
    QTest::newRow("leading delimiter") << ";a" << QStringList{"", "a"};
    QTest::newRow("delimiter only") << ";" << QStringList{"", ""};
    QTest::newRow("tab splits") << "a\tb" << QStringList{"a", "b"};
    QTest::newRow("doubled quotes stand for one") << "\"say \"\"hi\"\"\";x" << QStringList{"say \"hi\"", "x"};
    QTest::newRow("quoted delimiter") << "\"a;b\";c" << QStringList{"a;b", "c"};
    QTest::newRow("empty quoted") << "\"\";b" << QStringList{"", "b"};
    QTest::newRow("quote inside an unquoted title") << "a\"b;c" << QStringList{"a\"b", "c"};
    // The closing quote ends the title, and the text after it begins a new one.
    QTest::newRow("text right after the closing quote") << "\"ab\"cd;e" << QStringList{"ab", "cd", "e"};
    QTest::newRow("quoted trailing delimiter") << "\"a b\";" << QStringList{"a b", ""};
    // An unclosed quote takes the rest of the text as it stands, minus its last character, and
    // ends the reading: "abc;def" becomes "abc;de".
    QTest::newRow("unclosed quote: rest less its last character") << "x;\"abc;def" << QStringList{"x", "abc;de"};
    QTest::newRow("unclosed quote ends the reading") << "\"two words;Hodnota" << QStringList{"two words;Hodnot"};
    QTest::newRow("unclosed quote, one character") << "a;\"b" << QStringList{"a", ""};
    QTest::newRow("unclosed quote, nothing after it") << "a;\"" << QStringList{"a", ""};
    // The rest is taken raw, so doubled quotes are not merged: "a\"\"b" without its "b" is
    // "a\"\"".
    QTest::newRow("unclosed quote with doubled quotes") << "\"a\"\"b" << QStringList{"a\"\""};
    // The doubled quote after "ab" does not close the title, so the raw rest "ab\"\"" loses its
    // last character and gives "ab\"".
    QTest::newRow("doubled quote at the end leaves it unclosed") << "\"ab\"\"" << QStringList{"ab\""};
}

void TstSettingsReaders::splitDelimited()
{
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    QCOMPARE(SplitDelimitedText(text), titles);
}

void TstSettingsReaders::splitOtherDelimiters()
{
    // With ',' as delimiter and '\'' as quote, ';' is an ordinary character, so ";d" stays one
    // title.
    QCOMPARE(SplitDelimitedText("a,'b,c';d", u',', u'\''), (QStringList{"a", "b,c", ";d"}));
    // '"' is no quote here, so it stays in the title as it is.
    QCOMPARE(SplitDelimitedText("a;b,\"c", u',', u'\''), (QStringList{"a;b", "\"c"}));
}

// The letters follow a fixed order: bold, italic, underline, strike-out, T for set and F for not
// set.
void TstSettingsReaders::fontStyleToText_data()
{
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << false << false << false << false << "FFFF";
    QTest::newRow("bold and underline") << true << false << true << false << "TFTF";
    QTest::newRow("all") << true << true << true << true << "TTTT";
    QTest::newRow("italic") << false << true << false << false << "FTFF";
    QTest::newRow("strike-out") << false << false << false << true << "FFFT";
}

void TstSettingsReaders::fontStyleToText()
{
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    QFETCH(QString, text);
    // The members are filled in the same order as the letters: bold, italic, underline, strikeOut.
    const TFontStyles styles{bold, italic, underline, strikeOut};
    QCOMPARE(FontStyleToText(styles), text);
    // Each text made by FontStyleToText must convert back to the same styles.
    QVERIFY(TextToFontStyle(text) == styles);
}

void TstSettingsReaders::textToFontStyle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    // Positions past the end of the text count as not set.
    QTest::newRow("TF: bold only") << "TF" << true << false << false << false;
    QTest::newRow("lower-case t: none") << "tttt" << false << false << false << false;
    QTest::newRow("empty: none") << "" << false << false << false << false;
    QTest::newRow("TFTF") << "TFTF" << true << false << true << false;
    // Only an upper-case T sets a style; any other character clears it.
    QTest::newRow("other letters are not set") << "1TxT" << false << true << false << true;
    QTest::newRow("blank is not set") << " TTT" << false << true << true << true;
    // Only the first four characters are read.
    QTest::newRow("after the fourth ignored") << "FFFFTTTT" << false << false << false << false;
    QTest::newRow("three letters") << "FFT" << false << false << true << false;
}

void TstSettingsReaders::textToFontStyle()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    const TFontStyles styles = TextToFontStyle(text);
    QCOMPARE(styles.bold, bold);
    QCOMPARE(styles.italic, italic);
    QCOMPARE(styles.underline, underline);
    QCOMPARE(styles.strikeOut, strikeOut);
}

void TstSettingsReaders::fontStylesOnQFont()
{
    // Every one of the sixteen sets survives a trip through a font.
    for (int bits = 0; bits < 16; ++bits) {
        // Bits 1, 2, 4 and 8 select bold, italic, underline and strike-out, so the 16 values cover
        // every combination.
        const TFontStyles styles{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        // All four styles are set first, so the next call must also clear the styles that are
        // false, not only set the true ones.
        ApplyFontStyles(font, {true, true, true, true});
        ApplyFontStyles(font, styles);
        QCOMPARE(FontStyleToText(FontStylesOf(font)), FontStyleToText(styles));
    }
    // Bold is decided by weight: Black counts as bold and DemiBold does not.
    QFont heavy;
    heavy.setWeight(QFont::Black);
    QVERIFY(FontStylesOf(heavy).bold);
    heavy.setWeight(QFont::DemiBold);
    QVERIFY(!FontStylesOf(heavy).bold);
}

// The temporary files of settings, layout and working-file writes that were killed go at the
// next start; other files, and one that its writer still holds locked, stay.
void TstSettingsReaders::strayWritesGoAtStart()
{
    // A local fixture rather than the class member, so setUp and tearDown are called here by hand.
    MainWindowFixture fx;
    fx.setUp();
    QDir().mkpath(fx.folder->file("TEMP"));
    QDir().mkpath(fx.folder->file("FILES"));
    // Each is .gtz-, a number, a dash and twelve hex digits, then .tmp, in the folder or in TEMP.
    const QStringList stray{".gtz-1-000000000001.tmp", ".gtz-42-00000000abcd.tmp", "TEMP/.gtz-7-000000000002.tmp",
                            "TEMP/.gtz-1234567-0123456789ab.tmp"};
    // Files that merely look like temporary files are the user's, and stay.
    const QStringList kept{
        "config.ini.bak",         "config.ini.AbC123",      "font.ini.x7Yz0q",         "colw.ini.QQQQQQ",
        "winpos.ini.ZZZZZ9",      "TEMP/Karta.txt.Q1w2E3",  "TEMP/Karta.tbl.abcdef",   "TEMP/Karta1.bmp.UVWXYZ",
        "notes.txt.AbC123",       "TEMP/Karta.txt",         ".gtz-1-00000000000G.tmp", ".gtz-1-000000000001.tmp.tvn",
        ".gtz--000000000001.tmp", "FILES/Karta.txt.Q1w2E3", ".gtz-1-0000000000a1.tmp", "TEMP/.gtz-1-0000000000a2.tmp"};
    // Each kept name differs in one point: another suffix, "G" that is not hex, ".tmp.tvn", an
    // empty number, or a lock held below (a1 and a2).
    for (const QString& name : stray + kept)
        writeFile(fx.folder->file(name), "x");
    // A link in TEMP named like a stray file and pointing at a kept file must stay, as must its
    // target; isFile follows the link, so it counts as present only while both exist.
    QFile::link(fx.folder->file("notes.txt.AbC123"), fx.folder->file("TEMP/.gtz-1-0000000000f0.tmp"));
    QList<std::shared_ptr<QFile>> held;
    for (const char* name : {".gtz-1-0000000000a1.tmp", "TEMP/.gtz-1-0000000000a2.tmp"}) {
        held << std::make_shared<QFile>(fx.folder->file(name));
        QVERIFY(held.back()->open(QIODevice::ReadWrite));
        // Both files stay open and locked through fx.start(), as a writer that is still running
        // would hold them.
        QVERIFY(::flock(held.back()->handle(), LOCK_EX) == 0);
    }
    fx.start();
    const auto present = [&](const QString& name) { return QFileInfo(fx.folder->file(name)).isFile(); };
    QStringList left, lost;
    for (const QString& name : stray) {
        if (present(name))
            left << name;
    }
    for (const QString& name : kept + QStringList{"TEMP/.gtz-1-0000000000f0.tmp"}) {
        if (!present(name))
            lost << name;
    }
    // The locks and files are released before tearDown, so the folder is removed with nothing held
    // open.
    held.clear();
    fx.tearDown();
    // The checks come after the cleanup, because a failing QCOMPARE returns at once and would skip
    // tearDown.
    QCOMPARE(left, QStringList());
    QCOMPARE(lost, QStringList());
}

QTEST_MAIN(TstSettingsReaders)
#include "tst_settingsreaders.moc"
