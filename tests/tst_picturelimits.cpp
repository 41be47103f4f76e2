// JPEG pictures whose header declares far more than the file holds: refused before they
// cost their declared size, with the decoder's text in the error box and the card as it was.
// Pictures of other formats, from a file or the clipboard: taken up to the same limit of
// pixels and refused above it with the same text. A card's own picture, read when the card
// opens, goes the same road and fails with the same texts.
// Run under an address-space limit (tests/CMakeLists.txt), so that a picture that does try
// to take its declared size fails the run instead of the machine.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "TivoTechs.h"
#include "Unit1.h"

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {
long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What a desktop clipboard offers for a copied picture: its bytes in the owner's format, and
// the picture as the platform decodes them.
class PlatformClipboardData : public QMimeData {
public:
    PlatformClipboardData(const QString& format, const QByteArray& bytes) : m_format(format), m_bytes(bytes) {}
    QStringList formats() const override { return {m_format, QStringLiteral("application/x-qt-image")}; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (format == m_format)
            return m_bytes;
        if (format == u"application/x-qt-image")
            return QImage::fromData(m_bytes);
        return {};
    }

private:
    QString m_format;
    QByteArray m_bytes;
};

// A bitmap header that declares width x height pixels of 24 bits, and no pixels.
QByteArray bitmapHeader(int width, int height)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(54) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(24);
    out << quint32(0) << quint32(0) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    return bytes;
}

// A picture of a phone camera's size: blue with a red band across the middle.
QImage largePicture()
{
    QImage image(8000, 6000, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 200));
    for (int y = 2800; y < 3200; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row, row + image.width(), qRgb(200, 0, 0));
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode %s", format);
    return bytes;
}
}  // namespace

class TstPictureLimits : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_fx.tearDown(); }
    void bombs_data();
    void bombs();
    void largePictures_data();
    void largePictures();
    void openedCardPicture_data();
    void openedCardPicture();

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

void TstPictureLimits::largePictures_data()
{
    QTest::addColumn<bool>("clipboard");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("taken");
    QTest::newRow("8000 x 6000 bitmap, chosen") << false << QByteArray("BMP") << true;
    QTest::newRow("8000 x 6000 PNG, pasted") << true << QByteArray("PNG") << true;
    QTest::newRow("8000 x 6000 bitmap, pasted") << true << QByteArray("BMP") << true;
    QTest::newRow("20000 x 10001 bitmap, chosen") << false << QByteArray("BMP") << false;
    QTest::newRow("20000 x 10001 bitmap, pasted") << true << QByteArray("BMP") << false;
}

void TstPictureLimits::largePictures()
{
    QFETCH(bool, clipboard);
    QFETCH(QByteArray, format);
    QFETCH(bool, taken);
    const QByteArray before = readFile(pictureFile());
    QByteArray bytes;
    QImage expected;
    if (taken) {
        const QImage source = largePicture();
        bytes = encoded(source, format);
        FitPicture(source, expected);
    } else {
        bytes = bitmapHeader(20000, 10001);
    }
    const QString path = QDir(m_fx.folder->path()).filePath("large.bmp");
    if (clipboard) {
        const QString mime = format == "PNG" ? QStringLiteral("image/png") : QStringLiteral("image/bmp");
        QGuiApplication::clipboard()->setMimeData(new PlatformClipboardData(mime, bytes));
    } else {
        writeFile(path, bytes);
    }
    bytes.clear();
    Guarded([&] {
        if (clipboard)
            m_fx.form->Nastzeschrnky1Click();
        else
            m_fx.form->ImageSelect(path);
    });
    QGuiApplication::clipboard()->clear();
    if (!taken) {
        QCOMPARE(shownErrors(), QStringList{"Image of 20000 x 10001 pixels exceeds the supported 200 megapixels"});
        QCOMPARE(readFile(pictureFile()), before);
        return;
    }
    QCOMPARE(shownErrors(), QStringList());
    QCOMPARE(QImage(pictureFile(), "BMP").convertToFormat(QImage::Format_RGB32), expected);
    QCOMPARE(m_fx.form->Image1->Picture().convertToFormat(QImage::Format_RGB32), expected);
}

void TstPictureLimits::openedCardPicture_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("error");
    QTest::newRow("20000 x 10001 bitmap")
        << bitmapHeader(20000, 10001) << false << "Image of 20000 x 10001 pixels exceeds the supported 200 megapixels";
    // Unpacked under a umask that leaves the user no right to read it.
    QTest::newRow("bitmap the user may not read") << solidBitmap(0, 0, 200) << true << "File access denied";
}

void TstPictureLimits::openedCardPicture()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, asUser);
    QFETCH(QString, error);
    const QString card = m_fx.makeCard("Druha", {{"Druha1.bmp", picture}});
    m_fx.form->List->Update();
    for (const QString& path : {m_fx.folder->path(), TempDir})
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(card, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    if (asUser) {
        const mode_t mask = ::umask(0777);
        OrdinaryUser user;
        if (user.active())
            m_fx.openEntry("Druha.tvn");
        ::umask(mask);
        if (!user.active())
            QSKIP("no ordinary user to run as");
    } else {
        m_fx.openEntry("Druha.tvn");
    }
    QCOMPARE(shownErrors(), QStringList{error});
    QVERIFY(!CardOpen);
}

QTEST_MAIN(TstPictureLimits)
#include "tst_picturelimits.moc"
