// Start-up with prepared settings and layout files, and the layout written at exit.

#include "Application.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "TestSupport.h"
#include "TivoTechs.h"
#include "Unit1.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <sys/file.h>
#include <utime.h>

namespace {
const QByteArray kTitles = "P\xf8\x65\x64m\xect;Hodnota\r\n";

// The whole window, frame and menu bar included, in the middle of the screen once shown.
bool isCentred(QWidget* window)
{
    // Geometry is settled only once the window is shown and exposed; without the wait the frame
    // could still lack its decorations.
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // frameGeometry includes the frame, so the whole window is measured against the usable screen
    // area. A gap of one pixel on either axis is allowed, because an odd difference in size cannot
    // be split evenly.
    const QPoint off = window->frameGeometry().center() - window->screen()->availableGeometry().center();
    return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
}

int lineCount(const QByteArray& bytes)
{
    // Only CR LF pairs are counted, so a last line without its end, or a file with LF-only ends,
    // counts fewer lines than it holds.
    return int(bytes.count("\r\n"));
}
}  // namespace

// Qt Test calls init before each test function and each data row, and cleanup after it, so every
// case starts from a fresh fixture. Files are written with put before m_fx.start(), because the
// start-up reads them.
class TstSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void noFiles();
    void failures_data();
    void failures();
    void configLines_data();
    void configLines();
    void columnTitles_data();
    void columnTitles();
    void columnWidths_data();
    void columnWidths();
    void windowPosition_data();
    void windowPosition();
    void fontFile_data();
    void fontFile();
    void layoutRoundTrip();
    void extremeLayoutNumbers();
    void startupSweep_data();
    void startupSweep();

private:
    // The path is taken inside the fixture's folder; a write after m_fx.start() would not be read
    // until the next start.
    void put(const QString& name, const QByteArray& bytes) { writeFile(m_fx.folder->file(name), bytes); }
    TForm1* form() const { return m_fx.form.get(); }
    // The band lefts are kept as text, so a whole list taken before an exit can be compared in one
    // step with the list after a restart.
    QStringList bandLefts() const
    {
        QStringList out;
        for (int i = 0; i < form()->CBar->Bands().size(); ++i)
            out << QString::number(form()->CBar->BandLeft(i));
        return out;
    }
    MainWindowFixture m_fx;
};

// Without any files the start-up keeps its defaults. The click then writes three layout files, and
// the line counts show what each one holds: two column widths, six band lefts, and x, y and the
// maximized flag. config.ini and font.ini stay unwritten.
void TstSettings::noFiles()
{
    m_fx.start();
    QVERIFY(AutoSave);
    QVERIFY(TabInTable);
    // 0xE0CEBE is 224·65536 + 206·256 + 190 = 14732990, the "default back colour" that the reader
    // tests convert.
    QCOMPARE(BackColor, 0xE0CEBE);
    QCOMPARE(form()->ListB->TitleCaptions(), (QStringList{QStringLiteral("Předmět"), "Hodnota"}));
    QCOMPARE(form()->Pejtnaprvn1->shortcut(), QKeySequence(Qt::Key_Home));
    QCOMPARE(form()->SpeedButton3->text(), QStringLiteral("Uložit"));
    QCOMPARE(form()->ListB->ColWidth(0), 167);
    QCOMPARE(form()->ListB->ColWidth(1), 387);
    // isCentred shows the form, so it comes after the checks that need no shown window.
    QVERIFY(isCentred(form()));
    QCOMPARE(form()->Memo1->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form()->Memo1->font().pointSize(), 10);
    Guarded([this] { form()->SpeedButton5Click(); });
    QCOMPARE(lineCount(readFile(m_fx.folder->file("colw.ini"))), 2);
    QCOMPARE(lineCount(readFile(m_fx.folder->file("cbar.ini"))), 6);
    QCOMPARE(lineCount(readFile(m_fx.folder->file("winpos.ini"))), 3);
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("config.ini")));
    QVERIFY(!QFileInfo::exists(m_fx.folder->file("font.ini")));
}

void TstSettings::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Which steps ran: colour applied, widths, bands, window placed, font.
    QTest::addColumn<QString>("applied");
    // "blue" fails in ReadInteger, which reports its own message, not StrToInt's, and this happens
    // before the colour is set, so nothing is applied.
    QTest::newRow("config line 2 no integer") << "config.ini" << kTitles + "blue\r\n1\r\n"
                                              << "Invalid numeric input"
                                              << "";
    QTest::newRow("colw not a number") << "colw.ini" << QByteArray("1x0\r\n") << "'1x0' is not a valid integer value"
                                       << "colour";
    QTest::newRow("colw empty") << "colw.ini" << QByteArray() << "'' is not a valid integer value"
                                << "colour";
    // The grid has two columns, so the third width fails on index 2 after widths 0 and 1 are
    // already set.
    QTest::newRow("colw three lines") << "colw.ini" << QByteArray("100\r\n200\r\n300\r\n") << "Grid index out of range"
                                      << "colour widths";
    // The fourth read runs past the end and gets an empty line, which StrToInt rejects. The three
    // lefts read before that are already applied, which is why failures accepts BandLeft(1) == 570
    // for this file.
    QTest::newRow("cbar short") << "cbar.ini" << QByteArray("20\r\n570\r\n700\r\n") << "'' is not a valid integer value"
                                << "colour widths";
    // The window is placed one coordinate at a time: a bad x leaves both coordinates alone, while
    // a missing y still lets x be applied (see the winpos check in failures).
    QTest::newRow("winpos line 1 bad") << "winpos.ini" << QByteArray("left\r\n10\r\n0\r\n")
                                       << "'left' is not a valid integer value"
                                       << "colour widths bands";
    QTest::newRow("winpos line 2 missing") << "winpos.ini" << QByteArray("40\r\n") << "'' is not a valid integer value"
                                           << "colour widths bands";
    // A long line is shown by its first 200 characters.
    QTest::newRow("colw one long line") << "colw.ini" << QByteArray(100000, '7') + "x\r\n"
                                        << "'" + QString(200, '7') + "...' is not a valid integer value"
                                        << "colour";
    // StrToInt allows blanks only before the number, so the blank inside " 1 2" rejects the size,
    // which is the first line of font.ini.
    QTest::newRow("font size bad") << "font.ini" << QByteArray(" 1 2\r\nArial\r\n0\r\nTFFF\r\n")
                                   << "' 1 2' is not a valid integer value"
                                   << "colour widths bands window";
    QTest::newRow("font colour missing") << "font.ini" << QByteArray("14\r\nArial\r\n")
                                         << "'' is not a valid integer value"
                                         << "colour widths bands window size";
}

// Every file is first given valid content with a value that is easy to spot (colour 255, width
// 100, band left 570, position 40,50, size 14). The row then replaces one file, and each check
// asks whether its step ran.
void TstSettings::failures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, applied);
    // Every file but the failing one holds something to see whether its step ran.
    put("config.ini", kTitles + "255\r\n1\r\n1\r\n1\r\n1\r\n");
    put("colw.ini", "100\r\n200\r\n");
    put("cbar.ini", "20\r\n570\r\n700\r\n640\r\n400\r\n190\r\n");
    put("winpos.ini", "40\r\n50\r\n0\r\n");
    put("font.ini", "14\r\nDejaVu Serif\r\n255\r\nTFFF\r\n");
    // The row's file is written last, so it replaces the valid version written above.
    put(file, bytes);
    m_fx.start();
    // Exactly one message: the first failure stops the start-up, so later files are never read.
    QCOMPARE(shownErrors(), QStringList{message});
    QCOMPARE(BackColor == 255, applied.contains("colour"));
    QCOMPARE(form()->ListB->ColWidth(0) == 100,
             applied.contains("widths") || (file == "colw.ini" && bytes.startsWith("100")));
    QCOMPARE(form()->CBar->BandLeft(1) == 570, applied.contains("bands") || file == "cbar.ini");
    if (file == "winpos.ini")
        QCOMPARE(form()->pos(), message.contains("left") ? QPoint(265, 233) : QPoint(40, 233));
    else
        QCOMPARE(form()->pos() == QPoint(40, 50), applied.contains("window"));
    // pointSize 14 shows that font.ini's first line was applied.
    QCOMPARE(form()->Memo1->font().pointSize() == 14, applied.contains("size"));
    // The rest of the start-up is skipped: the editor shows its design state.
    QVERIFY(!form()->Panel7->isHidden());
    // A failed start-up shows its message and carries on with the window; it does not end the
    // program.
    QCOMPARE(m_fx.ended, 0);
}

void TstSettings::configLines_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("backColor");
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("tab");
    QTest::addColumn<bool>("navigationKeys");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1 1 0 0") << kTitles + "12345\r\n1\r\n1\r\n0\r\n0\r\n" << 12345 << true << true << false << true;
    QTest::newRow("0 0 1 1") << kTitles + "12345\r\n0\r\n0\r\n1\r\n1\r\n" << 12345 << false << false << true << false;
    QTest::newRow("empty line 2 shifts") << kTitles + "\r\n12345\r\n0\r\n1\r\n0\r\n1\r\n"
                                         << 12345 << false << true << false << false;
    QTest::newRow("system colour") << kTitles + "-16777201\r\n1\r\n1\r\n1\r\n1\r\n"
                                   << -16777201 << true << true << true << false;
    // " 1" and "1 " are not "1", so both flags are off. " 0" is not "0", so navigation keys stay
    // on, and "0 " is not "0", so the look is not compact.
    QTest::newRow("blanks are not 1 or 0") << kTitles + "7\r\n 1\r\n1 \r\n 0\r\n0 \r\n"
                                           << 7 << false << false << true << false;
    // ReadInteger gives 0 at the end of the file without an error. The empty flag lines then give
    // false for the "1" tests and the defaults for the "0" tests.
    QTest::newRow("ends after line 1") << kTitles << 0 << false << false << true << false;
    QTest::newRow("number with more on its line") << kTitles + "  99 trailing words\r\n1\r\n1\r\n1\r\n1\r\n"
                                                  << 99 << true << true << true << false;
}

void TstSettings::configLines()
{
    QFETCH(QByteArray, config);
    QFETCH(int, backColor);
    QFETCH(bool, autoSave);
    QFETCH(bool, tab);
    QFETCH(bool, navigationKeys);
    QFETCH(bool, compact);
    put("config.ini", config);
    m_fx.start();
    // On failure, the text of any message box shown is printed.
    QVERIFY2(ShownBoxes().isEmpty(), qPrintable(shownErrors().join(' ')));
    QCOMPARE(BackColor, backColor);
    // The colour goes through ColorToQColor, so negative values such as the system colour row are
    // compared in the same converted form.
    QCOMPARE(form()->ClientPanel()->palette().color(QPalette::Window), ColorToQColor(backColor));
    QCOMPARE(AutoSave, autoSave);
    QCOMPARE(TabInTable, tab);
    QCOMPARE(form()->ListB->Tabs(), tab);
    // The four navigation actions gain or lose their shortcuts together, while Pejtnakartu1 keeps
    // F12 in every row.
    for (QAction* a : {form()->Pejtnaprvn1, form()->Pejtnaposledn1, form()->Dal1, form()->Pedchoz1})
        QCOMPARE(!a->shortcut().isEmpty(), navigationKeys);
    QCOMPARE(form()->Pejtnakartu1->shortcut(), QKeySequence(Qt::Key_F12));
    // In the compact look SpeedButton3 has no text and SpeedButton12 is shown; otherwise the
    // reverse.
    QCOMPARE(form()->SpeedButton3->text().isEmpty(), compact);
    QCOMPARE(form()->SpeedButton12->isHidden(), !compact);
    // Two cards exist, so a card change would show in CardName. With the cursor at the end of
    // "abc" (position 3), Home must go to position 0 and leave card "b" open.
    if (!navigationKeys) {
        // Home then stays with the text.
        m_fx.makeCard("a", {});
        m_fx.makeCard("b", {{"b.txt", "abc"}});
        form()->List->Update();
        m_fx.openEntry("b.tvn");
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        form()->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClick(form()->Memo1, Qt::Key_Home);
        QCOMPARE(CardName, QStringLiteral("b"));
        QCOMPARE(form()->Memo1->textCursor().position(), 0);
    }
}

void TstSettings::columnTitles_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("two titles") << QByteArray("P\xf8\x65\x64m\xect;Hodnota")
                                << QStringList{QStringLiteral("Předmět"), "Hodnota"};
    // Blanks split titles as well as ';', so "Moje pole" becomes two titles unless it is quoted.
    QTest::newRow("two words") << QByteArray("Moje pole;Hodnota") << QStringList{"Moje", "pole", "Hodnota"};
    QTest::newRow("two words quoted") << QByteArray("\"Moje pole\";Hodnota") << QStringList{"Moje pole", "Hodnota"};
    QTest::newRow("nothing between") << QByteArray("a;;b") << QStringList{"a", "", "b"};
    QTest::newRow("ends with ;") << QByteArray("a;") << QStringList{"a", ""};
    QTest::newRow("empty line") << QByteArray() << QStringList();
}

void TstSettings::columnTitles()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, titles);
    put("config.ini", line + "\r\n1\r\n1\r\n1\r\n1\r\n1\r\n");
    m_fx.start();
    QCOMPARE(form()->ListB->TitleCaptions(), titles);
    // value() on a short or empty list gives an empty string, so a missing title is expected as an
    // empty header text.
    QCOMPARE(form()->ListB->horizontalHeaderItem(0)->text(), titles.value(0));
    QCOMPARE(form()->ListB->horizontalHeaderItem(1)->text(), titles.value(1));
}

void TstSettings::columnWidths_data()
{
    QTest::addColumn<QByteArray>("colw");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    // One line sets only column 0; column 1 keeps its default of 387.
    QTest::newRow("one line") << QByteArray("90\r\n") << 90 << 387;
    // "$64" is hex for 100, and a last line without its end is still read.
    QTest::newRow("two lines, no final line end") << QByteArray("90\r\n$64") << 90 << 100;
    QTest::newRow("LF only") << QByteArray("90\n120\n") << 90 << 120;
}

void TstSettings::columnWidths()
{
    QFETCH(QByteArray, colw);
    QFETCH(int, key);
    QFETCH(int, value);
    put("colw.ini", colw);
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(form()->ListB->ColWidth(0), key);
    QCOMPARE(form()->ListB->ColWidth(1), value);
}

// winpos.ini holds x, y and then the maximized flag, which counts only as "1".
void TstSettings::windowPosition_data()
{
    QTest::addColumn<QByteArray>("winpos");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << QByteArray("40\r\n50\r\n0\r\n") << QPoint(40, 50) << false;
    QTest::newRow("maximized") << QByteArray("40\r\n50\r\n1\r\n") << QPoint(40, 50) << true;
    // Coordinates far off the screen are applied as given, without an error or being moved back.
    QTest::newRow("off the screen") << QByteArray("-5000\r\n9000\r\n0\r\n") << QPoint(-5000, 9000) << false;
    QTest::newRow("line 3 missing") << QByteArray("40\r\n50\r\n") << QPoint(40, 50) << false;
}

void TstSettings::windowPosition()
{
    QFETCH(QByteArray, winpos);
    QFETCH(QPoint, pos);
    QFETCH(bool, maximized);
    put("winpos.ini", winpos);
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(form()->isMaximized(), maximized);
    // The stored position stays the window's normal position (the client area's top-left).
    QCOMPARE(maximized ? form()->normalGeometry().topLeft() : form()->geometry().topLeft(), pos);
    if (maximized) {
        // Shown maximized, the editor takes the room; the picture box keeps its size.
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        // The resize to maximized arrives after the show, so QTRY polls until the client panel has
        // grown beyond 793 wide or 531 high.
        QTRY_VERIFY(form()->ClientPanel()->width() > 793 || form()->ClientPanel()->height() > 531);
        QCOMPARE(form()->Panel10->width(), 320);
        QCOMPARE(form()->Panel9->width(), 204);
    }
}

// font.ini holds the size, the face, the text colour and a style text of T/F letters. Missing
// letters count as F, and only an upper-case T sets a style.
void TstSettings::fontFile_data()
{
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("styles");
    QTest::newRow("bold only") << QByteArray("12\r\nDejaVu Serif\r\n255\r\nTF\r\n") << "DejaVu Serif"
                               << "TFFF";
    QTest::newRow("lower-case t") << QByteArray("12\r\nDejaVu Serif\r\n255\r\ntttt\r\n") << "DejaVu Serif"
                                  << "FFFF";
    QTest::newRow("empty style") << QByteArray("12\r\nDejaVu Serif\r\n255\r\n\r\n") << "DejaVu Serif"
                                 << "FFFF";
    QTest::newRow("all four") << QByteArray("12\r\nDejaVu Serif\r\n255\r\nTTTT") << "DejaVu Serif"
                              << "TTTT";
    // An empty face line keeps the default "MS Sans Serif".
    QTest::newRow("empty face keeps it") << QByteArray("12\r\n\r\n255\r\nFFTF\r\n") << "MS Sans Serif"
                                         << "FFTF";
    // A face longer than 31 characters is cut to its first 31.
    QTest::newRow("long face cut to 31") << QByteArray("12\r\n" + QByteArray(40, 'F') + "\r\n255\r\n")
                                         << QString(31, 'F') << "FFFF";
}

void TstSettings::fontFile()
{
    QFETCH(QByteArray, font);
    QFETCH(QString, face);
    QFETCH(QString, styles);
    put("font.ini", font);
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    // All six widgets must carry the same size, face, style and text colour from the one file.
    for (QWidget* w : std::initializer_list<QWidget*>{form()->List, form()->ListB, form()->Memo1, form()->Edit2,
                                                      form()->SpeedButton8, form()->SpeedButton9}) {
        QCOMPARE(w->font().pointSize(), 12);
        QCOMPARE(w->font().family(), face);
        QCOMPARE(FontStyleToText(FontStylesOf(w->font())), styles);
        // Colour value 255 has only its low byte set, and it must come out as pure red.
        QCOMPARE(w->palette().color(QPalette::Text), QColor(255, 0, 0));
    }
    // The welcome labels keep their own fonts; without a position file the window is centred.
    QCOMPARE(form()->Label1->font().pixelSize(), 16);
    QVERIFY(isCentred(form()));
}

// Widths, two band lefts and the position are changed, then the click exits (ended becomes 1) and
// writes the layout. A second start must read the same values back.
void TstSettings::layoutRoundTrip()
{
    m_fx.start();
    form()->ListB->SetColWidth(0, 123);
    form()->ListB->SetColWidth(1, 321);
    form()->CBar->SetBandLeft(1, 600);
    form()->CBar->SetBandLeft(2, 700);
    form()->move(77, 88);
    Guarded([this] { form()->SpeedButton5Click(); });
    QCOMPARE(m_fx.ended, 1);
    // The lefts are taken after the click, as the exit leaves them, since setting one band's left
    // can also move others; the whole list is compared rather than 600 and 700.
    const QStringList lefts = bandLefts();
    // The old form is destroyed first, so the second start builds a new form from the written
    // files.
    m_fx.form.reset();
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(form()->ListB->ColWidth(0), 123);
    QCOMPARE(form()->ListB->ColWidth(1), 321);
    QCOMPARE(bandLefts(), lefts);
    QCOMPARE(form()->pos(), QPoint(77, 88));
    QVERIFY(!form()->isMaximized());
}

void TstSettings::extremeLayoutNumbers()
{
    // The extremes of a 32-bit int. The start-up must keep them in range instead of failing, with
    // no message shown.
    put("cbar.ini", "-2147483648\r\n2147483647\r\n0\r\n700\r\n2147483647\r\n-1\r\n");
    put("winpos.ini", "-2147483648\r\n2147483647\r\n0\r\n");
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    // Bands as far as a drag takes them on the widest bar: the window maximized on the widest screen.
    int reach = form()->CBar->width();
    for (const QScreen* screen : QGuiApplication::screens())
        reach = qMax(reach, screen->geometry().width());
    const auto right = [this](int i) { return form()->CBar->BandLeft(i) + form()->CBar->Bands().at(i)->width(); };
    // int min, 0 and -1 all stop at the smallest left of 11, and int max puts a band's right edge
    // at the reach (bands 1 and 4).
    QCOMPARE(form()->CBar->BandLeft(0), 11);
    QCOMPARE(right(1), reach);
    QCOMPARE(form()->CBar->BandLeft(2), 11);
    QCOMPARE(form()->CBar->BandLeft(3), 700);
    QCOMPARE(right(4), reach);
    QCOMPARE(form()->CBar->BandLeft(5), 11);
    // The window: off the screen as far as its coordinates go.
    QCOMPARE(form()->pos(), QPoint(-32768, 32767));
    // What the exit writes reads back the same.
    const QStringList lefts = bandLefts();
    Guarded([this] { form()->SpeedButton5Click(); });
    m_fx.form.reset();
    m_fx.start();
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(bandLefts(), lefts);
    // x -2147483648 and y 2147483647 end as -32768 and 32767, the limits of 16-bit coordinates,
    // and those limited values survive a write and a second start.
    QCOMPARE(form()->pos(), QPoint(-32768, 32767));
}

// Names of the form .gtz-number-twelve hex digits.tmp, in the folder, FILES or TEMP, are removed
// even at age 0. Any other suffix, name or folder stays, as does a file still locked by its
// writer.
void TstSettings::startupSweep_data()
{
    QTest::addColumn<QString>("file");  // in the program folder
    QTest::addColumn<int>("minutesOld");
    QTest::addColumn<bool>("locked");  // by a writer that still runs
    QTest::addColumn<bool>("removed");
    // The user's own files, whatever they look like.
    QTest::newRow("settings backup") << "config.ini.backup" << 5 << false << false;
    QTest::newRow("font backup") << "font.ini.Backup" << 5 << false << false;
    QTest::newRow("layout copy") << "winpos.ini.before" << 5 << false << false;
    QTest::newRow("layout, six digits") << "colw.ini.123456" << 5 << false << false;
    QTest::newRow("card like a stray save") << QStringLiteral("FILES/.gtz-1-moje karta.tvn") << 0 << false << false;
    QTest::newRow("old card like a stray save") << QStringLiteral("FILES/.gtz-stará.tvn") << 5 << false << false;
    QTest::newRow("card of the temporary name") << "FILES/.gtz-1-0123456789ab.tmp.tvn" << 5 << false << false;
    QTest::newRow("working file in TEMP") << "TEMP/.gtz-1-0123456789ab.tbl" << 5 << false << false;
    QTest::newRow("scratch copy in TEMP") << "TEMP/Karta.tbl.Ab12Cd" << 5 << false << false;
    // What killed writers left, and what running ones write.
    QTest::newRow("killed settings write") << ".gtz-77-00000000c0de.tmp" << 0 << false << true;
    QTest::newRow("killed save") << "FILES/.gtz-77-0123456789ab.tmp" << 0 << false << true;
    QTest::newRow("killed scratch write") << "TEMP/.gtz-77-0123456789ab.tmp" << 0 << false << true;
    // Held with flock below, so it stays although it is older than the rows that are removed.
    QTest::newRow("running save") << "FILES/.gtz-77-00000000beef.tmp" << 5 << true << false;
}

// The start-up removes what killed writers left, and nothing else.
void TstSettings::startupSweep()
{
    // Each row makes one file, sets its age and perhaps locks it, then starts and checks whether
    // the file is still there.
    QFETCH(QString, file);
    QFETCH(int, minutesOld);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    QDir().mkpath(m_fx.folder->file("FILES"));
    QDir().mkpath(m_fx.folder->file("TEMP"));
    const QString path = m_fx.folder->file(file);
    writeFile(path, "mine");
    // The time of the last access and of the last change are both set back minutesOld minutes.
    const time_t then = time(nullptr) - minutesOld * 60;
    const utimbuf times{then, then};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
    QFile holder(path);
    if (locked) {
        QVERIFY(holder.open(QIODevice::ReadOnly));
        // The lock is taken without waiting and is held by holder until the function returns, so
        // it is still held during the start-up.
        QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    }
    // A stray file of its own shows when the card folder's sweep, which runs on, has ended.
    const QString marker = m_fx.folder->file("FILES/.gtz-1-aaaaaaaaaaaa.tmp");
    writeFile(marker, "");
    m_fx.start();
    // The marker is of the removed kind, so once it is gone the card folder's sweep has run, and
    // the check on path is no longer early.
    QTRY_VERIFY(!QFileInfo::exists(marker));
    QCOMPARE(QFileInfo::exists(path), !removed);
    QVERIFY(shownErrors().isEmpty());
    // A card file that was kept must also appear in the card list under its name part.
    if (file.endsWith(".tvn"))
        QVERIFY(m_fx.form->List->IndexOfName(FileNamePart(file)) >= 0);
}

QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
