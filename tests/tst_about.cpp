// The About window, the help and web pages, and the start of the updater.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QLabel>
#include <QtTest>

#include <functional>

class TstAbout : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void webSettings();
    void mainWindowPages_data();
    void mainWindowPages();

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

void TstAbout::mainWindowPages_data()
{
    QTest::addColumn<std::function<void(TForm1*)>>("use");
    QTest::addColumn<QString>("page");
    const QString index = HelpPageAddress() + QStringLiteral("index.html");
    QTest::newRow("menu Internetové stránky") << std::function<void(TForm1*)>([](TForm1* f) { f->Internetovstrnky1->trigger(); }) << HomePageAddress();
    QTest::newRow("host link") << std::function<void(TForm1*)>([](TForm1* f) { QTest::mouseClick(f->Label5, Qt::LeftButton); }) << HomePageAddress();
    QTest::newRow("menu Nápověda") << std::function<void(TForm1*)>([](TForm1* f) { f->Npovda1->trigger(); }) << index;
    QTest::newRow("F1") << std::function<void(TForm1*)>([](TForm1* f) { QTest::keyClick(f, Qt::Key_F1); }) << index;
    QTest::newRow("toolbar Nápověda") << std::function<void(TForm1*)>([](TForm1* f) { f->SpeedButton10->click(); }) << index;
    QTest::newRow("welcome link nápovědy.") << std::function<void(TForm1*)>([](TForm1* f) { QTest::mouseClick(f->Label10, Qt::LeftButton); }) << index;
}

void TstAbout::mainWindowPages()
{
    QFETCH(std::function<void(TForm1*)>, use);
    QFETCH(QString, page);
    m_fx.start();
    m_fx.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.form.get()));
    use(m_fx.form.get());
    QCOMPARE(m_fx.openedPages, QStringList{page});
    // Nothing is reported either way.
    QCOMPARE(ShownBoxes().size(), 0);
}

QTEST_MAIN(TstAbout)
#include "tst_about.moc"
