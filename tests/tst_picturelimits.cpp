// JPEG pictures whose header declares far more than the file holds: refused before they
// cost their declared size, with the decoder's text in the error box and the card as it was.
// Run under an address-space limit (tests/CMakeLists.txt), so that a picture that does try
// to take its declared size fails the run instead of the machine.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QtTest>

#include <sys/resource.h>

namespace {
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

class TstPictureLimits : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_fx.tearDown(); }
    void bombs_data();
    void bombs();

private:
    QString pictureFile() const { return TempDir + CardName + "1.bmp"; }
    MainWindowFixture m_fx;
};

void TstPictureLimits::init()
{
    m_fx.setUp();
    m_fx.start();
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta.txt", "text"}, {"Karta1.bmp", solidBitmap(0, 200, 0)}});
    m_fx.form->List->Update();
    m_fx.openEntry("Karta.tvn");
    QVERIFY(CardOpen);
}

void TstPictureLimits::bombs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    const QString tooLarge = QStringLiteral("Image of %1 x %1 pixels exceeds the supported 200 megapixels");
    QTest::newRow("baseline 65500 x 65500") << "bomb_baseline_65500.jpg" << tooLarge.arg(65500);
    QTest::newRow("baseline 20000 x 20000") << "bomb_baseline_20000.jpg" << tooLarge.arg(20000);
    QTest::newRow("progressive 65500 x 65500") << "bomb_progressive_65500.jpg" << tooLarge.arg(65500);
    QTest::newRow("progressive 20000 x 20000") << "bomb_progressive_20000.jpg" << tooLarge.arg(20000);
    // Under the pixel limit, but a progressive picture keeps every coefficient: 1.18 GB.
    QTest::newRow("progressive 14000 x 14000, over the memory limit")
        << "bomb_progressive_14000_444.jpg"
        << QStringLiteral("Decoding the image would take more than the 1024 MB of memory allowed");
}

void TstPictureLimits::bombs()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    const QByteArray before = readFile(pictureFile());
    const QImage shown = m_fx.form->Image1->Picture();
    QVERIFY(!before.isEmpty());
    Guarded([&] { m_fx.form->ImageSelect(fixture(file)); });
    QCOMPARE(shownErrors(), QStringList{error});
    QCOMPARE(readFile(pictureFile()), before);
    QCOMPARE(m_fx.form->Image1->Picture(), shown);
    // Nothing near the declared size was ever taken.
    QVERIFY2(peakRssKb() < 300 * 1024, qPrintable(QString::number(peakRssKb())));
}

QTEST_MAIN(TstPictureLimits)
#include "tst_picturelimits.moc"
