// The settings dialog: loading, applying in order, both settings files, cancelling, the
// failure road, and the colour box.

#include "Application.h"
#include "ColorBox.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "VclConvert.h"
#include "WebSettings.h"

#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

#include <functional>

namespace {
// The message expected when CheckBox3 or CheckBox5 is clicked with a mouse button; the space bar
// toggles those boxes without it (see restartMessage_data).
const QString kRestart = QStringLiteral("Pro použití této změny musíte restartovat Gorvalis Tivonu");
// config.ini as written when the defaults are applied unchanged: six CRLF lines. The first holds
// the two titles joined by ";", in CP1250. The second is the background colour in decimal:
// 14732990 is 0xE0CEBE, the value ColorBox1 loads. Then come one "1" per switch for CheckBox1,
// CheckBox2, CheckBox3 and CheckBox5, in that order.
const QByteArray kDefaultConfig = "P\xf8\x65\x64m\xect;Hodnota\r\n14732990\r\n1\r\n1\r\n1\r\n1\r\n";
// font.ini: point size, face, colour, then one letter each for bold, italic, underline and
// strike-out. For example, a bold, underlined, struck-out font is written as "TFTT" in fontDialog.
const QByteArray kDefaultFont = "10\r\nMS Sans Serif\r\n-16777208\r\nFFFF\r\n";

// Splits file bytes into lines, assuming CRLF endings. "A\r\nB\r\n" splits into "A\r", "B\r" and a
// trailing empty piece. The empty piece is dropped and each CR chopped, giving {"A", "B"}.
QList<QByteArray> lines(const QByteArray& bytes)
{
    QList<QByteArray> out = bytes.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QByteArray& l : out)
        l.chop(1);  // the CR
    return out;
}

// Header texts of ListB's first two columns. The callers compare these with the first two titles,
// padded with "" when only one title exists.
QStringList headings(const TForm1* form)
{
    return {form->ListB->horizontalHeaderItem(0)->text(), form->ListB->horizontalHeaderItem(1)->text()};
}

// The Window role colour, which is where the tests read the background colour the settings give
// the forms.
QColor background(const QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

// Runs body once the font dialog is up: sets the font and the colour, then confirms or cancels.
void answerFontDialog(const QFont& font, TColor color, bool confirm)
{
    // Queued on SetForm so it runs inside the font dialog's modal loop that the caller's next
    // SpeedButton2 click starts. The capture is by value, so font, colour and flag are copied in.
    // A failed QVERIFY leaves the dialog open.
    QTimer::singleShot(0, SetForm, [=] {
        TFontDialog* d = SetForm->FontDlg1;
        QVERIFY(d->isVisible());
        d->FontPanel()->setCurrentFont(font);
        d->ColorPanel()->SetSelected(color);
        // Accepting makes the dialog's Font the chosen one. Rejecting keeps the font it started
        // from, as fontDialog checks.
        confirm ? d->accept() : d->reject();
    });
}

QFont testFont(const QString& family, int points)
{
    QFont f(family);
    f.setPointSize(points);
    return f;
}

// Picks "DejaVu Serif", 14 points in the running font dialog, then presses the key in one of
// its panel's boxes (0 face, 1 style, 2 size) or in the colour box (3), where the focus is.
void pressInFontPanel(TFontDialog* d, int box, Qt::Key key)
{
    QVERIFY(d->isVisible());
    QVERIFY(d->FontPanel()->isVisible());
    d->FontPanel()->setCurrentFont(testFont("DejaVu Serif", 14));
    // The panel's line edits are expected in face, style, size order. The two QCOMPAREs below
    // check the face and size positions against the font just set.
    const QList<QLineEdit*> boxes = d->FontPanel()->findChildren<QLineEdit*>();
    QVERIFY(boxes.size() >= 3);
    QCOMPARE(boxes.at(0)->text(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(boxes.at(2)->text(), QStringLiteral("14"));
    if (box < 3)
        boxes.at(box)->setFocus();
    else
        d->ColorPanel()->setFocus();
    // The key goes to whatever really holds focus, so the check above it proves setFocus landed
    // inside the panel or on the colour box.
    QWidget* focused = d->focusWidget();
    QVERIFY(focused && (d->FontPanel()->isAncestorOf(focused) || focused == d->ColorPanel()));
    QTest::keyClick(focused, key);
}

// Catches the moment a widget is made visible.
class ShowWatcher : public QObject {
public:
    // The filter is installed on the watched widget, which must outlive the watcher's use. onShow
    // runs synchronously during the show, before the code that showed the widget goes on.
    ShowWatcher(QWidget* w, std::function<void()> onShow) : m_onShow(std::move(onShow)) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // ShowToParent is delivered when the widget itself is shown, even while its window is
        // hidden. toolbarCaptions relies on this to catch SpeedButton12 appearing mid-apply.
        if (event->type() == QEvent::ShowToParent)
            m_onShow();
        // Returning false lets the event through, so watching does not change how the widget
        // behaves.
        return false;
    }

private:
    std::function<void()> m_onShow;
};

}  // namespace

class TstSetForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A print server that is not there: no printer is installed.
        qputenv("CUPS_SERVER", QFile::encodeName(m_nowhere.path() + "/cups.sock"));
    }
    // Each test function (and each data row) gets a fresh fixture, so files and globals such as
    // AutoSave do not leak between rows.
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void opensModallyAndApplies();
    void titles_data();
    void titles();
    void cancelKeepsEverything_data();
    void cancelKeepsEverything();
    void keysFromEveryControl();
    void restartMessage_data();
    void restartMessage();
    void toolbarCaptions();
    void navigationKeys();
    void checkedBoxSurvivesCancel();
    void fontDialog();
    void fontDialogKeys_data();
    void fontDialogKeys();
    void unchangedFaceKept_data();
    void unchangedFaceKept();
    void lineBreaksInOneLineBoxes_data();
    void lineBreaksInOneLineBoxes();
    void failureRoad_data();
    void failureRoad();
    void wholeRoadAcrossRestart();
    void colorBox();
    void printerSetupWithoutPrinter();
    void helpLink();

private:
    // Paths are inside the fixture's folder, where the program keeps config.ini and font.ini.
    QString file(const QString& name) const { return m_fx.folder->file(name); }
    void put(const QString& name, const QByteArray& bytes) { writeFile(file(name), bytes); }
    TForm1* form() const { return m_fx.form.get(); }
    // Opens the dialog through the menu and runs body while it is open; a dialog that body
    // leaves open is closed afterwards and counted in m_leftOpen.
    void inDialog(const std::function<void()>& body)
    {
        m_leftOpen = false;
        // The zero-delay timer fires only once the modal dialog opened by the trigger below is
        // running its event loop. The trigger blocks until the dialog closes, so the reference
        // captures of body and of the test's locals stay valid. A QVERIFY failing inside body
        // returns only from this lambda.
        QTimer::singleShot(0, this, [&] {
            body();
            // A dialog still visible here was not closed by body. Closing it keeps the trigger
            // from blocking forever, and m_leftOpen lets a test assert that an action kept the
            // dialog open (failure road, printer setup, help link).
            if (SetForm->isVisible()) {
                m_leftOpen = true;
                SetForm->close();
            }
        });
        // The Language1 menu action is the way the main window opens SetForm modally.
        form()->Language1->trigger();
    }
    MainWindowFixture m_fx;
    // Kept empty; only its path is used, as a print server socket that does not exist.
    QTemporaryDir m_nowhere;
    // Reset at every inDialog call, so it reports only the last opening.
    bool m_leftOpen = false;
};

void TstSetForm::opensModallyAndApplies()
{
    // With no settings files present, the dialog loads its defaults; the asserts below check them,
    // then apply them unchanged.
    m_fx.start();
    QWidget* modal = nullptr;
    QStringList captions;
    inDialog([&] {
        modal = QApplication::activeModalWidget();
        for (QGroupBox* g : {SetForm->GroupBox1, SetForm->GroupBox2, SetForm->GroupBox4, SetForm->GroupBox3})
            captions << g->title();
        // Loaded from the defaults.
        QCOMPARE(SetForm->NadpisEdit1->text(), QStringLiteral("Předmět"));
        QCOMPARE(SetForm->NadpisEdit2->text(), QStringLiteral("Hodnota"));
        QCOMPARE(SetForm->ColorBox1->currentText(), TColorBox::CustomCaption);
        QCOMPARE(SetForm->ColorBox1->Selected(), 0xE0CEBE);
        for (QCheckBox* b : {SetForm->CheckBox1, SetForm->CheckBox2, SetForm->CheckBox3, SetForm->CheckBox5})
            QVERIFY2(b->isChecked(), qPrintable(b->text()));
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(modal, SetForm);
    QCOMPARE(captions, (QStringList{" Chování Tivony ", " Vzhled Tivony ", " Nadpisy tabulky ", " Tisk "}));
    QVERIFY(!m_leftOpen);
    // Applying unchanged defaults must still create both files byte for byte, and ShownBoxes being
    // empty shows no message or error came up.
    QCOMPARE(readFile(file("config.ini")), kDefaultConfig);
    QCOMPARE(readFile(file("font.ini")), kDefaultFont);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstSetForm::titles_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("reopen1");
    QTest::addColumn<QString>("reopen2");
    // The first title box is split into words at blanks and at ";", with quotes keeping a phrase
    // together. Here "Jedna Dva" gives two titles, and reopening shows only the first two of the
    // three.
    QTest::newRow("two words") << "Jedna Dva"
                               << "Hodnota" << QStringList{"Jedna", "Dva", "Hodnota"} << "Jedna"
                               << "Dva";
    QTest::newRow("quoted") << "\"Jedna Dva\""
                            << "Hodnota" << QStringList{"Jedna Dva", "Hodnota"} << "Jedna Dva"
                            << "Hodnota";
    QTest::newRow("empty first") << ""
                                 << "Hodnota" << QStringList{"", "Hodnota"} << ""
                                 << "Hodnota";
    QTest::newRow("empty second") << "Předmět"
                                  << "" << QStringList{"Předmět", ""} << "Předmět"
                                  << "";
    // Blanks alone give no title at all. The list has one entry and the reopened second box is
    // empty.
    QTest::newRow("blanks second") << "Předmět"
                                   << "   " << QStringList{"Předmět"} << "Předmět"
                                   << "";
    QTest::newRow("semicolon") << "a;b"
                               << "c" << QStringList{"a", "b", "c"} << "a"
                               << "b";
    QTest::newRow("outer blanks") << "  a  "
                                  << "b" << QStringList{"a", "b"} << "a"
                                  << "b";
}

void TstSetForm::titles()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, titles);
    QFETCH(QString, reopen1);
    QFETCH(QString, reopen2);
    m_fx.start();
    inDialog([&] {
        SetForm->NadpisEdit1->setText(first);
        SetForm->NadpisEdit2->setText(second);
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(form()->ListB->TitleCaptions(), titles);
    // With a single title, value(1) gives "", so the second heading is empty.
    QCOMPARE(headings(form()), (QStringList{titles.value(0), titles.value(1)}));
    // Line 1 holds the text as typed.
    QCOMPARE(lines(readFile(file("config.ini"))).value(0), ToCp1250(first + ";" + second));
    QStringList shown;
    inDialog([&] { shown = QStringList{SetForm->NadpisEdit1->text(), SetForm->NadpisEdit2->text()}; });
    QCOMPARE(shown, (QStringList{reopen1, reopen2}));
    // The start-up reads the line by the same rule.
    m_fx.restart();
    QCOMPARE(form()->ListB->TitleCaptions(), titles);
}

void TstSetForm::cancelKeepsEverything_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Zrušit") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void TstSetForm::cancelKeepsEverything()
{
    QFETCH(QString, way);
    const QByteArray config = "A;B\r\n255\r\n0\r\n0\r\n1\r\n1\r\n";
    const QByteArray font = "12\r\nDejaVu Sans\r\n0\r\nFFFF\r\n";
    put("config.ini", config);
    put("font.ini", font);
    m_fx.start();
    const QColor red = background(form()->ClientPanel());
    inDialog([&] {
        SetForm->NadpisEdit1->setText("X");
        SetForm->ColorBox1->SetSelected(0xFFFFFF);
        SetForm->CheckBox1->setChecked(true);
        SetForm->CheckBox2->setChecked(true);
        SetForm->CheckBox5->setChecked(false);
        // The font choice is confirmed inside the dialog, but the settings dialog is then
        // cancelled; nothing of the font may reach the window or font.ini.
        answerFontDialog(testFont("DejaVu Serif", 20), 0xFF0000, true);
        SetForm->SpeedButton2->click();
        if (way == "button")
            SetForm->SpeedButton3->click();
        else if (way == "esc")
            QTest::keyClick(SetForm->NadpisEdit1, Qt::Key_Escape);
        else
            SetForm->close();
        // Each of the three ways must close the dialog right away. inDialog would otherwise close
        // it and the later checks would not tell which way worked.
        QVERIFY(!SetForm->isVisible());
    });
    QCOMPARE(readFile(file("config.ini")), config);
    QCOMPARE(readFile(file("font.ini")), font);
    // Every applied effect is checked: the global colour, the form backgrounds, the switches, the
    // undo button, the titles and the font all stay as the starting files set them.
    QCOMPARE(BackColor, 255);
    QCOMPARE(background(form()->ClientPanel()), red);
    QCOMPARE(background(SetForm), red);
    QCOMPARE(background(AddForm), red);
    QVERIFY(!AutoSave);
    QVERIFY(!TabInTable);
    QVERIFY(!form()->ListB->Tabs());
    QVERIFY(form()->SpeedButton12->isHidden());
    QCOMPARE(form()->ListB->TitleCaptions(), (QStringList{"A", "B"}));
    QCOMPARE(form()->Memo1->font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(form()->Memo1->font().pointSize(), 12);
}

void TstSetForm::keysFromEveryControl()
{
    m_fx.start();
    QList<QWidget*> order;
    inDialog([&] {
        const QList<QWidget*> focusable{SetForm->CheckBox1,  SetForm->CheckBox2, SetForm->CheckBox3,
                                        SetForm->ColorBox1,  SetForm->CheckBox5, SetForm->NadpisEdit1,
                                        SetForm->NadpisEdit2};
        // The focus order; buttons and the link take no focus.
        QWidget* w = SetForm->CheckBox1;
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
            w = w->nextInFocusChain();
        } while (w != SetForm->CheckBox1);
        QCOMPARE(order, focusable);
        // Esc closes from each control, without applying.
        for (QWidget* control : focusable) {
            // show() redisplays the dialog after the previous key closed it, so each control
            // starts from an open dialog.
            SetForm->show();
            QTest::keyClick(control, Qt::Key_Escape);
            QVERIFY2(!SetForm->isVisible(), control->metaObject()->className());
        }
        // No Esc wrote anything, so the file, absent at the start, is still absent.
        QVERIFY(!QFileInfo::exists(file("config.ini")));
        // Enter applies from each control.
        for (QWidget* control : focusable) {
            SetForm->show();
            // Removing the file before each press proves that this press, and not an earlier one,
            // wrote it.
            QFile::remove(file("config.ini"));
            QTest::keyClick(control, Qt::Key_Return);
            QVERIFY2(!SetForm->isVisible(), control->metaObject()->className());
            QVERIFY(QFileInfo::exists(file("config.ini")));
        }
    });
    QVERIFY(!order.isEmpty());
}

void TstSetForm::restartMessage_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("message");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("CheckBox3 left click") << "3"
                                          << "left" << true << true;
    QTest::newRow("CheckBox5 left click") << "5"
                                          << "left" << true << true;
    QTest::newRow("CheckBox3 right button") << "3"
                                            << "right" << true << false;
    QTest::newRow("CheckBox5 right button") << "5"
                                            << "right" << true << false;
    QTest::newRow("CheckBox3 space bar") << "3"
                                         << "space" << false << true;
    QTest::newRow("CheckBox5 space bar") << "5"
                                         << "space" << false << true;
}

void TstSetForm::restartMessage()
{
    QFETCH(QString, box);
    QFETCH(QString, action);
    QFETCH(bool, message);
    QFETCH(bool, toggles);
    m_fx.start();
    QCheckBox* b = box == "3" ? SetForm->CheckBox3 : SetForm->CheckBox5;
    bool before = false;
    bool after = false;
    inDialog([&] {
        before = b->isChecked();
        // A point on the left edge, half way down, to hit the box's indicator rather than its
        // text.
        const QPoint indicator(6, b->height() / 2);
        if (action == "space")
            QTest::keyClick(b, Qt::Key_Space);
        else
            QTest::mouseClick(b, action == "left" ? Qt::LeftButton : Qt::RightButton, {}, indicator);
        after = b->isChecked();
    });
    // The table rows give the combinations: a left click toggles and warns, a right click warns
    // without toggling, and Space toggles without a warning.
    QCOMPARE(before != after, toggles);
    QCOMPARE(shownMessages(), message ? QStringList{kRestart} : QStringList{});
    // Only the message: nothing was applied.
    QVERIFY(!QFileInfo::exists(file("config.ini")));
}

void TstSetForm::toolbarCaptions()
{
    m_fx.start();
    // When the undo button appears, line 6 is written and the file is not yet in place.
    QByteArray pending;
    bool configInPlace = true;
    ShowWatcher watcher(form()->SpeedButton12, [&] {
        configInPlace = QFileInfo::exists(file("config.ini"));
        // The file being written is open, possibly without a name yet: find it by its folder.
        for (const QString& fd :
             QDir("/proc/self/fd").entryList(QDir::System | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget("/proc/self/fd/" + fd);
            // 7z.dll also sits in the fixture folder and stays open, so it is skipped. Any other
            // open file there is taken to be the settings file in progress.
            if (target.startsWith(m_fx.folder->path()) && !target.endsWith("7z.dll"))
                pending = readFile("/proc/self/fd/" + fd);
        }
    });
    inDialog([&] {
        SetForm->CheckBox5->setChecked(false);
        SetForm->SpeedButton4->click();
    });
    QVERIFY(!configInPlace);
    QCOMPARE(lines(pending).size(), 6);
    QCOMPARE(lines(pending).value(5), QByteArray("0"));
    QVERIFY(form()->SpeedButton12->isVisibleTo(form()));
    // Unchecking CheckBox5 makes the toolbar compact: SpeedButton3 loses its caption at once.
    QVERIFY(form()->SpeedButton3->text().isEmpty());
    QCOMPARE(lines(readFile(file("config.ini"))).value(5), QByteArray("0"));

    // The compact toolbar leaves the box as the user left it; checked again, "1" is written and
    // the toolbar stays compact until the next start.
    bool shown = true;
    inDialog([&] {
        shown = SetForm->CheckBox5->isChecked();
        SetForm->CheckBox5->setChecked(true);
        SetForm->SpeedButton4->click();
    });
    QVERIFY(!shown);
    QCOMPARE(lines(readFile(file("config.ini"))).value(5), QByteArray("1"));
    QVERIFY(form()->SpeedButton12->isVisibleTo(form()));
    inDialog([&] { shown = SetForm->CheckBox5->isChecked(); });
    QVERIFY(shown);
    m_fx.restart();
    QVERIFY(form()->SpeedButton12->isHidden());
    QCOMPARE(form()->SpeedButton3->text(), QStringLiteral("Uložit"));
}

void TstSetForm::navigationKeys()
{
    m_fx.start();
    inDialog([&] {
        SetForm->CheckBox3->setChecked(false);
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(lines(readFile(file("config.ini"))).value(4), QByteArray("0"));
    // Unchecking does not remove the four navigation shortcuts in the running program.
    for (QAction* a : {form()->Pejtnaprvn1, form()->Pejtnaposledn1, form()->Dal1, form()->Pedchoz1})
        QVERIFY(!a->shortcut().isEmpty());
    // The keys still work in this run.
    m_fx.makeCard("a", {{"a.tbl", "k=1\r\n"}});
    m_fx.makeCard("b", {{"b.tbl", "k=2\r\n"}});
    form()->List->Update();
    form()->show();
    QVERIFY(QTest::qWaitForWindowActive(form()));
    QTest::keyClick(form()->List, Qt::Key_End);
    QCOMPARE(CardName, QStringLiteral("b"));
    QTest::keyClick(form()->List, Qt::Key_Home);
    QCOMPARE(CardName, QStringLiteral("a"));
    // The keys are still in force, so the next opening checks the box again.
    bool checked = false;
    inDialog([&] {
        checked = SetForm->CheckBox3->isChecked();
        SetForm->SpeedButton4->click();
    });
    QVERIFY(checked);
    QCOMPARE(lines(readFile(file("config.ini"))).value(4), QByteArray("1"));
}

void TstSetForm::checkedBoxSurvivesCancel()
{
    put("config.ini", "A;B\r\n0\r\n0\r\n1\r\n1\r\n1\r\n");
    m_fx.start();
    bool loaded = true;
    inDialog([&] {
        loaded = SetForm->CheckBox1->isChecked();
        SetForm->CheckBox1->setChecked(true);
        // Cancelled: AutoSave stays off, yet the box keeps its tick, so the next opening shows it
        // checked and applying writes "1".
        SetForm->SpeedButton3->click();
    });
    QVERIFY(!loaded);
    QVERIFY(!AutoSave);
    inDialog([&] {
        loaded = SetForm->CheckBox1->isChecked();
        SetForm->SpeedButton4->click();
    });
    QVERIFY(loaded);
    QVERIFY(AutoSave);
    QCOMPARE(lines(readFile(file("config.ini"))).value(2), QByteArray("1"));
}

void TstSetForm::fontDialog()
{
    // The lowercase flags here do not come back: applying after a cancelled choice writes
    // kDefaultFont with "FFFF".
    put("font.ini", "10\r\nMS Sans Serif\r\n-16777208\r\ntfff\r\n");
    m_fx.start();
    QFont chosen = testFont("DejaVu Serif", 14);
    chosen.setBold(true);
    chosen.setUnderline(true);
    chosen.setStrikeOut(true);
    // A second press starts from the main window's font again; cancelled, that stays.
    QString afterFirst;
    QString afterSecond;
    inDialog([&] {
        answerFontDialog(chosen, 0x0000FF, true);
        SetForm->SpeedButton2->click();
        // After a confirmed choice, the dialog's Font is the chosen font.
        afterFirst = SetForm->FontDlg1->Font.family();
        answerFontDialog(chosen, 0x0000FF, false);
        SetForm->SpeedButton2->click();
        // A new press starts again from the main window's font, so the cancelled second choice
        // leaves MS Sans Serif.
        afterSecond = SetForm->FontDlg1->Font.family();
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(afterFirst, QStringLiteral("DejaVu Serif"));
    QCOMPARE(afterSecond, QStringLiteral("MS Sans Serif"));
    // Choosing in the font dialog alone does not change the window; only applying the settings
    // does.
    QCOMPARE(form()->Memo1->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(readFile(file("font.ini")), kDefaultFont);

    // A confirmed choice: the window font and its followers, then the file.
    inDialog([&] {
        answerFontDialog(chosen, 0x0000FF, true);
        SetForm->SpeedButton2->click();
        SetForm->SpeedButton4->click();
    });
    // 0x0000FF is stored as the font colour and shown as text colour (255, 0, 0), again red in the
    // low byte. font.ini holds 255 and "TFTT" for bold, not italic, underlined and struck out.
    QCOMPARE(form()->FontColor, 0x0000FF);
    for (QWidget* w : std::initializer_list<QWidget*>{form()->List, form()->ListB, form()->Memo1, form()->Edit2,
                                                      form()->SpeedButton8, form()->SpeedButton9}) {
        QCOMPARE(w->font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(w->font().pointSize(), 14);
        QVERIFY(w->font().bold() && w->font().underline() && w->font().strikeOut());
        QCOMPARE(w->palette().color(QPalette::Text), QColor(255, 0, 0));
    }
    // The welcome texts and the captioned buttons keep their own fonts.
    QCOMPARE(form()->Label3->font().family(), QStringLiteral("MS Sans Serif"));
    QVERIFY(!form()->SpeedButton3->font().bold());
    QCOMPARE(readFile(file("font.ini")), QByteArray("14\r\nDejaVu Serif\r\n255\r\nTFTT\r\n"));
}

void TstSetForm::fontDialogKeys_data()
{
    QTest::addColumn<int>("box");  // the panel's face, style and size boxes, then the colour box
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("family");
    // Eight rows, Enter and Esc for each of the four boxes. Enter must accept, keeping the chosen
    // family; Esc must reject, leaving the starting MS Sans Serif.
    for (auto [name, box] : {std::pair{"face", 0}, {"style", 1}, {"size", 2}, {"colour", 3}}) {
        QTest::addRow("Enter in the %s box", name) << box << int(Qt::Key_Return) << "DejaVu Serif";
        QTest::addRow("Esc in the %s box", name) << box << int(Qt::Key_Escape) << "MS Sans Serif";
    }
}

void TstSetForm::fontDialogKeys()
{
    QFETCH(int, box);
    QFETCH(int, key);
    QFETCH(QString, family);
    m_fx.start();
    // Twice: the second opening still has its whole panel.
    inDialog([&] {
        // Two passes, so a panel that loses boxes after its first use fails in pressInFontPanel on
        // the second pass.
        for (int pass = 0; pass < 2; ++pass) {
            bool closedByKey = false;
            QTimer::singleShot(0, SetForm, [&] {
                TFontDialog* d = SetForm->FontDlg1;
                pressInFontPanel(d, box, Qt::Key(key));
                // Read before any fallback reject, so it tells whether the key itself closed the
                // dialog.
                closedByKey = !d->isVisible();
                if (d->isVisible())
                    d->reject();
            });
            SetForm->SpeedButton2->click();
            QVERIFY2(closedByKey, qPrintable(QStringLiteral("pass %1").arg(pass + 1)));
            QCOMPARE(SetForm->FontDlg1->Font.family(), family);
        }
        // A key in the font dialog must close only that dialog, never the settings dialog behind
        // it.
        QVERIFY(SetForm->isVisible());
    });
}

void TstSetForm::unchangedFaceKept_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("written");
    // The colour row keeps size 10 and the face but writes 255; the size row keeps the face and
    // colour but writes 12.
    QTest::newRow("colour only") << "colour" << QByteArray("10\r\nMS Sans Serif\r\n255\r\nFFFF\r\n");
    QTest::newRow("size only") << "size" << QByteArray("12\r\nMS Sans Serif\r\n-16777208\r\nFFFF\r\n");
    QTest::newRow("nothing") << "" << kDefaultFont;
}

void TstSetForm::unchangedFaceKept()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, written);
    // A face that the system lacks: the panel shows a substitute.
    put("font.ini", kDefaultFont);
    m_fx.start();
    inDialog([&] {
        QTimer::singleShot(0, SetForm, [&] {
            TFontDialog* d = SetForm->FontDlg1;
            if (change == "colour")
                d->ColorPanel()->SetSelected(0x0000FF);
            if (change == "size") {
                // Starts from what the panel currently shows, so only the size differs from the
                // panel's state.
                QFont larger = d->FontPanel()->currentFont();
                larger.setPointSize(12);
                d->FontPanel()->setCurrentFont(larger);
            }
            d->accept();
        });
        SetForm->SpeedButton2->click();
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(readFile(file("font.ini")), written);
    // The window font keeps the name from the file, not the panel's substitute.
    QCOMPARE(form()->Font.family(), QStringLiteral("MS Sans Serif"));
}

void TstSetForm::lineBreaksInOneLineBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    // The pasted text ends at its first line break; the text after the caret stays.
    for (const char* box : {"NadpisEdit1", "NadpisEdit2", "Edit2"}) {
        // Each row runs for both title boxes and for Edit2 on the main window. For example,
        // "ab\rcd" pasted at caret 1 into "xy" keeps "ab" and gives "xaby". A paste starting with
        // a break inserts nothing.
        QTest::addRow("%s: LF", box) << box << "" << 0 << "ab\ncd"
                                     << "ab";
        QTest::addRow("%s: CR LF", box) << box << "" << 0 << "ab\r\ncd\r\n"
                                        << "ab";
        QTest::addRow("%s: CR, into a text", box) << box << "xy" << 1 << "ab\rcd"
                                                  << "xaby";
        QTest::addRow("%s: a break first", box) << box << "xy" << 2 << "\nab"
                                                << "xy";
    }
}

void TstSetForm::lineBreaksInOneLineBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    m_fx.start();
    const auto paste = [&](QLineEdit* edit) {
        edit->setText(before);
        edit->setCursorPosition(caret);
        QGuiApplication::clipboard()->setText(pasted);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), after);
    };
    // Edit2 is on the main window, so it is tested there without the dialog and with no file to
    // check.
    if (box == "Edit2") {
        form()->show();
        QApplication::setActiveWindow(form());
        paste(form()->Edit2);
        return;
    }
    inDialog([&] {
        paste(box == "NadpisEdit1" ? SetForm->NadpisEdit1 : SetForm->NadpisEdit2);
        SetForm->SpeedButton4->click();
    });
    // A QCOMPARE failing inside paste returns only from that lambda, so this stops the file checks
    // from piling more failures on it.
    if (QTest::currentTestFailed())
        return;
    // Line 1 of "config.ini" stays one line, and the next start reads it.
    const QString titles =
        box == "NadpisEdit1" ? after + QStringLiteral(";Hodnota") : QStringLiteral("Předmět;") + after;
    QCOMPARE(lines(readFile(file("config.ini"))).value(0), ToCp1250(titles));
    m_fx.restart();
    QVERIFY2(shownErrors().isEmpty(), qPrintable(shownErrors().join(u'|')));
    // Reading at start must split the stored line exactly as SplitDelimitedText does with ";", and
    // must report no error.
    QCOMPARE(form()->ListB->TitleCaptions(), SplitDelimitedText(titles, u';'));
}

void TstSetForm::failureRoad_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("config.ini") << "config.ini";
    QTest::newRow("font.ini") << "font.ini";
}

void TstSetForm::failureRoad()
{
    QFETCH(QString, blocked);
    const bool configBlocked = blocked == "config.ini";
    // A folder where the file must go; the other file is there from before.
    QDir().mkdir(file(blocked));
    const QString other = configBlocked ? "font.ini" : "config.ini";
    const QByteArray otherBytes = configBlocked ? kDefaultFont : kDefaultConfig;
    put(other, otherBytes);
    m_fx.start();
    inDialog([&] {
        SetForm->NadpisEdit1->setText("X");
        SetForm->NadpisEdit2->setText("Y");
        SetForm->ColorBox1->SetSelected(0x0000FF);
        SetForm->CheckBox1->setChecked(false);
        SetForm->CheckBox2->setChecked(false);
        SetForm->CheckBox5->setChecked(false);
        answerFontDialog(testFont("DejaVu Serif", 14), 0, true);
        SetForm->SpeedButton2->click();
        SetForm->SpeedButton4->click();
    });
    // The failure shows one error and keeps the dialog open (m_leftOpen), instead of closing it as
    // a successful apply does.
    QCOMPARE(shownErrors(), QStringList{"File access denied"});
    QVERIFY(m_leftOpen);
    // Titles and colour come before the files.
    QCOMPARE(form()->ListB->TitleCaptions(), (QStringList{"X", "Y"}));
    QCOMPARE(BackColor, 0x0000FF);
    // BackColor 0x0000FF shows as (255, 0, 0) on every form checked, all set before either file is
    // written.
    QCOMPARE(background(form()->ClientPanel()), QColor(255, 0, 0));
    QCOMPARE(background(SetForm), QColor(255, 0, 0));
    QCOMPARE(background(DelForm), QColor(255, 0, 0));
    QCOMPARE(background(AboutForm), QColor(255, 0, 0));
    // The switches, the toolbar and the font come with or after "config.ini".
    QCOMPARE(AutoSave, configBlocked);
    QCOMPARE(TabInTable, configBlocked);
    QCOMPARE(form()->ListB->Tabs(), configBlocked);
    QCOMPARE(form()->SpeedButton12->isHidden(), configBlocked);
    QCOMPARE(form()->Memo1->font().family(),
             configBlocked ? QStringLiteral("MS Sans Serif") : QStringLiteral("DejaVu Serif"));
    if (configBlocked)
        QCOMPARE(readFile(file(other)), otherBytes);
    else
        QCOMPARE(readFile(file(other)), QByteArray("X;Y\r\n255\r\n0\r\n0\r\n1\r\n0\r\n"));
    // Nothing half-written is left behind.
    QStringList entries = QDir(m_fx.folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.sort();
    // Only the fixture's own entries and the two settings names remain, so no temporary file from
    // the failed write is left.
    QCOMPARE(entries, (QStringList{"7z.dll", "FILES", "TEMP", "config.ini", "font.ini"}));
    QVERIFY(DirectoryExists(file(blocked)));
}

void TstSetForm::wholeRoadAcrossRestart()
{
    m_fx.start();
    QFont italic = testFont("DejaVu Serif", 14);
    italic.setItalic(true);
    inDialog([&] {
        SetForm->NadpisEdit1->setText("\"Klíč karty\"");
        SetForm->NadpisEdit2->setText("Popis");
        // The custom entry opens the colour chooser.
        QTimer::singleShot(0, SetForm, [] {
            auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            chooser->setCurrentColor(QColor(10, 20, 30));
            chooser->accept();
        });
        // setCurrentIndex alone does not emit activated, which QComboBox reserves for user
        // choices, so the signal is emitted by hand to open the chooser.
        SetForm->ColorBox1->setCurrentIndex(0);
        emit SetForm->ColorBox1->activated(0);
        for (QCheckBox* b : {SetForm->CheckBox1, SetForm->CheckBox2, SetForm->CheckBox3, SetForm->CheckBox5})
            b->setChecked(false);
        answerFontDialog(italic, 0x800000, true);
        SetForm->SpeedButton2->click();
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(BackColor, 0x1E140A);
    const QByteArray config = readFile(file("config.ini"));
    const QByteArray font = readFile(file("font.ini"));
    QCOMPARE(config, ToCp1250("\"Klíč karty\";Popis\r\n1971210\r\n0\r\n0\r\n0\r\n0\r\n"));
    // 0x800000 is written as 8388608; "FTFF" marks italic only.
    QCOMPARE(font, QByteArray("14\r\nDejaVu Serif\r\n8388608\r\nFTFF\r\n"));

    m_fx.restart();
    QCOMPARE(form()->ListB->TitleCaptions(), (QStringList{"Klíč karty", "Popis"}));
    QCOMPARE(BackColor, 0x1E140A);
    QCOMPARE(background(form()->ClientPanel()), QColor(10, 20, 30));
    QVERIFY(!AutoSave);
    QVERIFY(!TabInTable);
    QVERIFY(!form()->ListB->Tabs());
    QVERIFY(form()->Pejtnaprvn1->shortcut().isEmpty());
    QVERIFY(!form()->SpeedButton12->isHidden());
    QCOMPARE(form()->Memo1->font().family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(form()->Memo1->font().pointSize(), 14);
    QVERIFY(form()->Memo1->font().italic());
    QCOMPARE(form()->FontColor, 0x800000);
    // The dialog of the new run shows that state and writes the same files again.
    QStringList shown;
    inDialog([&] {
        shown << SetForm->NadpisEdit1->text() << SetForm->NadpisEdit2->text();
        QCOMPARE(SetForm->ColorBox1->Selected(), 0x1E140A);
        for (QCheckBox* b : {SetForm->CheckBox1, SetForm->CheckBox2, SetForm->CheckBox3, SetForm->CheckBox5})
            QVERIFY(!b->isChecked());
        SetForm->NadpisEdit1->setText("\"Klíč karty\"");
        SetForm->SpeedButton4->click();
    });
    QCOMPARE(shown, (QStringList{"Klíč karty", "Popis"}));
    QCOMPARE(readFile(file("config.ini")), config);
    QCOMPARE(readFile(file("font.ini")), font);
}

void TstSetForm::colorBox()
{
    // Five named colours show their names. 0xE0CEBE matches none of them, so the box shows
    // CustomCaption while Selected still returns the exact value.
    TColorBox box;
    const struct {
        TColor color;
        QString shown;
    } cases[] = {{0x0000FF, "Red"},
                 {0xC0DCC0, "Money Green"},
                 {clBtnFace, "Button Face"},
                 {clWindowText, "Window Text"},
                 {0xE0CEBE, TColorBox::CustomCaption},
                 {0, "Black"}};
    for (const auto& c : cases) {
        box.SetSelected(c.color);
        QCOMPARE(box.currentText(), c.shown);
        QCOMPARE(box.Selected(), c.color);
    }
    // The chooser: cancelled, the box shows what it showed; confirmed, the custom colour.
    box.SetSelected(0x0000FF);
    for (const bool confirm : {false, true}) {
        // Queued on the box so it runs inside the chooser's modal loop that the emitted activated
        // signal starts; the first pass cancels, the second confirms.
        QTimer::singleShot(0, &box, [confirm] {
            auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            chooser->setCurrentColor(QColor(1, 2, 3));
            confirm ? chooser->accept() : chooser->reject();
        });
        box.setCurrentIndex(0);
        emit box.activated(0);
    }
    // The cancelled pass changed nothing. The confirmed (1, 2, 3) is stored as 0x030201, red in
    // the low byte.
    QCOMPARE(box.Selected(), 0x030201);
    QCOMPARE(box.currentText(), TColorBox::CustomCaption);
    box.SetSelected(0x0000FF);
    // Closing the chooser with its close box counts as cancelling: the box goes back to showing
    // Red.
    QTimer::singleShot(0, &box, [] { QApplication::activeModalWidget()->close(); });
    box.setCurrentIndex(0);
    emit box.activated(0);
    QCOMPARE(box.currentText(), QStringLiteral("Red"));
}

void TstSetForm::printerSetupWithoutPrinter()
{
    m_fx.start();
    inDialog([&] { SetForm->SpeedButton5->click(); });
    // Printer setup with no print server gives this message and leaves the settings dialog open.
    QCOMPARE(shownMessages(), QStringList{"Nenalezena žádná tiskárna!"});
    QVERIFY(m_leftOpen);
}

void TstSetForm::helpLink()
{
    m_fx.start();
    inDialog([&] {
        // Only the left click opens the help page; the right click must not add a second entry.
        QTest::mouseClick(SetForm->Label4, Qt::RightButton);
        QTest::mouseClick(SetForm->Label4, Qt::LeftButton);
    });
    QCOMPARE(m_fx.openedPages, QStringList{HelpPageAddress() + "nastaveni.html"});
    QVERIFY(m_leftOpen);
}

QTEST_MAIN(TstSetForm)
#include "tst_setform.moc"
