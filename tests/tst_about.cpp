// The About window, the help and web pages, and the start of the updater.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Each case starts from a fresh fixture: init sets it up and cleanup tears it down, and cases that
// need the main window and its dialogs call start themselves.
class TstAbout : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void webSettings();
    void mainWindowPages_data();
    void mainWindowPages();
    void aboutWindowComposition();
    void aboutText();
    void aboutClosing_data();
    void aboutClosing();
    void pictureStaysShown();
    void recolouredWithItsText();
    void homePageLink();
    void updaterMissing_data();
    void updaterMissing();
    void updaterStarted();

private:
    MainWindowFixture m_fx;
};

void TstAbout::webSettings()
{
    // Scheme and host only; the help folder below it; the host as the texts name it.
    const QUrl home(HomePageAddress());
    QVERIFY(home.isValid());
    QVERIFY(home.scheme() == u"https" || home.scheme() == u"http");
    QCOMPARE(home.host(), WebHostName());
    QCOMPARE(home.path(), QString());
    QCOMPARE(HelpPageAddress(), HomePageAddress() + QStringLiteral("/gtivon/help/"));
}

// Six ways of opening a page from the main window, each with the one address it must open: two
// lead to the home page, four to the help index.
void TstAbout::mainWindowPages_data()
{
    QTest::addColumn<std::function<void(TForm1*)>>("use");
    QTest::addColumn<QString>("page");
    const QString index = HelpPageAddress() + QStringLiteral("index.html");
    QTest::newRow("menu Internetové stránky")
        << std::function<void(TForm1*)>([](TForm1* f) { f->Internetovstrnky1->trigger(); }) << HomePageAddress();
    QTest::newRow("host link") << std::function<void(TForm1*)>([](TForm1* f) {
        QTest::mouseClick(f->Label5, Qt::LeftButton);
    }) << HomePageAddress();
    QTest::newRow("menu Nápověda") << std::function<void(TForm1*)>([](TForm1* f) { f->Npovda1->trigger(); }) << index;
    QTest::newRow("F1") << std::function<void(TForm1*)>([](TForm1* f) { QTest::keyClick(f, Qt::Key_F1); }) << index;
    QTest::newRow("toolbar Nápověda") << std::function<void(TForm1*)>([](TForm1* f) { f->SpeedButton10->click(); })
                                      << index;
    QTest::newRow("welcome link nápovědy.")
        << std::function<void(TForm1*)>([](TForm1* f) { QTest::mouseClick(f->Label10, Qt::LeftButton); }) << index;
}

void TstAbout::mainWindowPages()
{
    QFETCH(std::function<void(TForm1*)>, use);
    QFETCH(QString, page);
    m_fx.start();
    m_fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    // The fixture collects the pages asked for; the list must hold this page exactly once, so a
    // route that opens it twice or not at all fails.
    use(m_fx.form.get());
    QCOMPARE(m_fx.openedPages, QStringList{page});
    // Nothing is reported either way.
    QCOMPARE(ShownBoxes().size(), 0);
}

// Opens the About window from its menu item, runs the test's steps while it is shown, and
// closes it if they did not.
static void withAboutOpen(TForm1* form, const std::function<void()>& steps)
{
    bool ran = false;
    // Queued with no delay, the steps run only when an event loop turns; ran being true once
    // trigger returns shows that trigger ran the window's loop and the steps ran inside it.
    QTimer::singleShot(0, [&] {
        ran = true;
        steps();
        // Closed here only if the steps left it open, so trigger returns even when the steps did
        // not close the window.
        if (AboutForm->isVisible())
            AboutForm->close();
    });
    form->About1->trigger();
    QVERIFY(ran);
}

void TstAbout::aboutWindowComposition()
{
    // Set before the window is made, which reads it then: 0x00FF00 must show as QColor(0, 255, 0)
    // on the window and on the text's background.
    BackColor = 0x00FF00;  // as read by the main window before the dialogs are made
    AboutForm = new TAboutForm();
    TAboutForm* a = AboutForm;
    QCOMPARE(a->windowTitle(), QStringLiteral("O Tivoně"));
    QCOMPARE(a->size(), QSize(327, 319));
    QCOMPARE(a->palette().color(QPalette::Window), QColor(0, 255, 0));
    QCOMPARE(a->Memo2->palette().color(QPalette::Base), QColor(0, 255, 0));
    // Expected geometry in pixels, each relative to its parent: Image1 lies at (2, 2) inside
    // Vespan, not inside the window.
    const QList<QPair<QWidget*, QRect>> places = {
        {a->Bevel2, QRect(16, 8, 297, 29)},  {a->Bevel1, QRect(16, 48, 297, 225)},
        {a->Memo2, QRect(32, 60, 265, 205)}, {a->Vespan, QRect(78, 72, 173, 158)},
        {a->Image1, QRect(2, 2, 169, 154)},  {a->SpeedButton1, QRect(247, 286, 65, 25)},
    };
    for (const auto& [w, rect] : places)
        QCOMPARE(w->geometry(), rect);
    QCOMPARE(a->Label1->pos(), QPoint(62, 14));
    QCOMPARE(a->Label1->text(), AboutTitleText);
    QVERIFY(a->Label1->font().bold());
    QCOMPARE(a->Label3->pos(), QPoint(32, 289));
    QCOMPARE(a->Label3->text(), HomePageAddress());
    QCOMPARE(a->Label3->toolTip(), HomePageAddress());
    QVERIFY(a->Label3->font().underline());
    QCOMPARE(a->SpeedButton1->text(), QStringLiteral("Ok"));
    QCOMPARE(a->SpeedButton1->iconSize(), QSize(11, 11));
    QVERIFY(a->Memo2->isReadOnly());
    QVERIFY(a->Vespan->isHidden());
    QCOMPARE(a->Image1->parentWidget(), a->Vespan);
    QCOMPARE(a->Image1->Picture().size(), QSize(222, 206));
    QVERIFY(!a->Image1->Picture().allGray());
    // No fixture start made this window, so the case deletes it and clears the global, leaving no
    // pointer to a deleted window.
    delete AboutForm;
    AboutForm = nullptr;
}

void TstAbout::aboutText()
{
    m_fx.start();
    // The lines exactly, spaces included: the eighth line has two spaces after the comma, and the
    // empty strings are the blank lines between paragraphs.
    const QStringList expected = {
        QStringLiteral("Gorvalis Tivona je program firmy "),
        QStringLiteral("Gorvalis Software"),
        QString(),
        QStringLiteral("Na našich stránkách: ") + WebHostName() + QStringLiteral(" můžete najít "),
        QStringLiteral("více programů, informací a novou verzi tivony, "),
        QStringLiteral("pokud již vyšla."),
        QString(),
        QStringLiteral("Když narazíte na nějaké chyby,  nebo máte jakékoliv"),
        QStringLiteral("připomínky kontaktujte nás prosím na e-mailu: "),
        QStringLiteral("tivona@gorvalis.example"),
        QString(),
        QStringLiteral("Pokud se vám tivona líbí, pomožte s jejím vývojem"),
        QStringLiteral("(viz sekce Pomoc na našich stránkách)."),
        QString(),
        QStringLiteral("Děkujeme za používání Gorvalis Tivony!"),
    };
    const QStringList shown = AboutForm->Memo2->toPlainText().split(u'\n');
    // Sizes first, then line by line, so a failure names the first line that differs.
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(shown.at(i), expected.at(i));
    // Every line fits the field; none wraps.
    AboutForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(AboutForm));
    // The laid-out line count equals the paragraph count only when no paragraph wraps.
    QCOMPARE(AboutForm->Memo2->document()->lineCount(), expected.size());
    AboutForm->close();
}

void TstAbout::aboutClosing_data()
{
    QTest::addColumn<int>("key");  // 0: the "Ok" button
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Ok") << 0;
}

void TstAbout::aboutClosing()
{
    QFETCH(int, key);
    m_fx.start();
    m_fx.form->show();
    const QString text = AboutForm->Memo2->toPlainText();
    // Results are kept in locals and checked after the window is gone, since a failing QVERIFY
    // inside the steps would only leave the lambda.
    bool focused = false;
    bool openAfterTyping = false;
    withAboutOpen(m_fx.form.get(), [&] {
        focused = AboutForm->focusWidget() == AboutForm->Memo2;
        // Typing, deleting and pasting change nothing and do not close it.
        QTest::keyClicks(AboutForm->Memo2, "abc ");
        // Tab goes to the text field too; the window must still be open after all of these keys.
        for (Qt::Key k : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab})
            QTest::keyClick(AboutForm->Memo2, k);
        QTest::keyClick(AboutForm->Memo2, Qt::Key_V, Qt::ControlModifier);
        openAfterTyping = AboutForm->isVisible();
        if (key)
            QTest::keyClick(AboutForm->Memo2, Qt::Key(key));
        else
            AboutForm->SpeedButton1->click();
    });
    QVERIFY(focused);
    QVERIFY(openAfterTyping);
    QVERIFY(!AboutForm->isVisible());
    // The text is what it was before the typing: the field kept none of it.
    QCOMPARE(AboutForm->Memo2->toPlainText(), text);
    // Only hidden: the same window opens again.
    QVERIFY(AboutForm);
}

void TstAbout::pictureStaysShown()
{
    m_fx.start();
    m_fx.form->show();
    bool hiddenAtFirst = false;
    withAboutOpen(m_fx.form.get(), [&] {
        hiddenAtFirst = !AboutForm->Vespan->isVisible();
        // The double click on the title comes after the first check; its effect is looked for when
        // the window opens next.
        QTest::mouseDClick(AboutForm->Label1, Qt::LeftButton);
    });
    QVERIFY(hiddenAtFirst);
    bool shownAgain = false;
    // The picture must lie inside the text field and be on top: the widget at the field's centre
    // must be a child of Vespan.
    withAboutOpen(m_fx.form.get(), [&] {
        shownAgain = AboutForm->Vespan->isVisible();
        // It covers the middle of the text.
        shownAgain = shownAgain && AboutForm->Memo2->geometry().contains(AboutForm->Vespan->geometry())
                     && AboutForm->childAt(AboutForm->Memo2->geometry().center())->parentWidget() == AboutForm->Vespan;
    });
    QVERIFY(shownAgain);
}

void TstAbout::recolouredWithItsText()
{
    m_fx.start();
    // The settings dialog sets the window's background.
    QPalette pal = AboutForm->palette();
    pal.setColor(QPalette::Window, QColor(10, 20, 30));
    AboutForm->setPalette(pal);
    QCOMPARE(AboutForm->Memo2->palette().color(QPalette::Base), QColor(10, 20, 30));
    // Rendered, not just read from the palette: a pixel two in from the bottom right corner must
    // be the new colour.
    QImage shot(AboutForm->Memo2->size(), QImage::Format_RGB32);
    AboutForm->Memo2->viewport()->render(&shot);
    QCOMPARE(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)), QColor(10, 20, 30));
}

void TstAbout::homePageLink()
{
    m_fx.start();
    m_fx.form->show();
    // Clicking the address on the About window opens the home page once and shows no message box.
    withAboutOpen(m_fx.form.get(), [] { QTest::mouseClick(AboutForm->Label3, Qt::LeftButton); });
    QCOMPARE(m_fx.openedPages, QStringList{HomePageAddress()});
    QCOMPARE(ShownBoxes().size(), 0);
}

void TstAbout::updaterMissing_data()
{
    // A folder named gtupdt.exe counts as missing, just as no file does: both must give the same
    // message.
    QTest::addColumn<bool>("folderInItsPlace");
    QTest::newRow("no file") << false;
    QTest::newRow("a folder of that name") << true;
}

void TstAbout::updaterMissing()
{
    QFETCH(bool, folderInItsPlace);
    m_fx.start();
    if (folderInItsPlace)
        QVERIFY(QDir().mkdir(m_fx.folder->file("gtupdt.exe")));
    m_fx.form->Zkontrolovataktualizace1->trigger();
    QCOMPARE(
        shownMessages(),
        QStringList{QStringLiteral("Aplikace \"gtupdt.exe\" nebyla nalezena. Zkontrolujte verzi na ") + WebHostName()});
}

void TstAbout::updaterStarted()
{
    m_fx.start();
    // A stand-in that writes its arguments and its current folder to a file of its own.
    const QString updater = m_fx.folder->file("gtupdt.exe");
    // Each call writes to part.<pid> and renames it to call.<pid>, so the wait below never reads a
    // half-written file and two calls give two files. The record holds the argument count, each
    // argument in brackets, then the physical current folder.
    writeFile(updater, "#!/bin/sh\n"
                       "out=\"$(dirname \"$0\")/call.$$\"\n"
                       "tmp=\"$(dirname \"$0\")/part.$$\"\n"
                       "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; pwd -P; } > \"$tmp\"\n"
                       "mv \"$tmp\" \"$out\"\n");
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir current;
    // A current folder apart from the program folder, so the record shows which folder the updater
    // was started in.
    QDir::setCurrent(current.path());
    m_fx.form->Zkontrolovataktualizace1->trigger();
    m_fx.form->Zkontrolovataktualizace1->trigger();
    QDir folder(m_fx.folder->path());
    // The updaters run apart from the test, so their two files are waited for.
    QTRY_COMPARE(folder.entryList({QStringLiteral("call.*")}, QDir::Files).size(), 2);
    for (const QString& name : folder.entryList({QStringLiteral("call.*")}, QDir::Files)) {
        // For build argument B the record is "1", "[B]", then the folder, made canonical to match
        // pwd -P, which resolves links.
        const QString expected = QStringLiteral("1\n[") + BuildNumberArgument + QStringLiteral("]\n")
                                 + QFileInfo(current.path()).canonicalFilePath() + u'\n';
        QCOMPARE(QString::fromUtf8(readFile(folder.filePath(name))), expected);
    }
    QCOMPARE(ShownBoxes().size(), 0);
}

QTEST_MAIN(TstAbout)
#include "tst_about.moc"
