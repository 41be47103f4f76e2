// The built-in placeholder picture ":/NSELECT.bmp": file format and where its text lies.

#include "TestSupport.h"

#include <QImage>
#include <QRect>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {
const QString kPicture = QStringLiteral(":/NSELECT.bmp");

template <typename T> T field(const QByteArray& data, int offset)
{
    return qFromLittleEndian<T>(data.constData() + offset);
}
}  // namespace

class TestPlaceholder : public QObject {
    Q_OBJECT

private slots:
    void fileHeader();
    void imageFormat();
    void lineInk_data();
    void lineInk();
};

// QImage hides how the file is stored, so read the headers themselves.
void TestPlaceholder::fileHeader()
{
    const QByteArray bmp = readFile(kPicture);
    QVERIFY(bmp.size() >= 62);
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    const auto infoSize = field<quint32>(bmp, 14);
    QCOMPARE(infoSize, 40u);  // BITMAPINFOHEADER
    QCOMPARE(field<qint32>(bmp, 18), 320);
    QCOMPARE(field<qint32>(bmp, 22), 240);          // positive: bottom-up rows
    QCOMPARE(field<quint16>(bmp, 28), quint16(1));  // bits per pixel
    QCOMPARE(field<quint32>(bmp, 30), 0u);          // BI_RGB, uncompressed
    const auto used = field<quint32>(bmp, 46);
    QVERIFY(used == 0 || used == 2);
    // Palette entries are blue, green, red, reserved.
    QCOMPARE(bmp.mid(14 + infoSize, 8), QByteArray("\0\0\0\0\xff\xff\xff\0", 8));
    const auto pixels = field<quint32>(bmp, 10);
    QCOMPARE(qint64(bmp.size()), qint64(pixels) + 40 * 240);  // rows padded to 4 bytes
}

void TestPlaceholder::imageFormat()
{
    const QImage image(kPicture);
    QCOMPARE(image.size(), QSize(320, 240));
    QCOMPARE(image.depth(), 1);
    QVERIFY(image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB);
    // Qt's reader swaps a 1-bit palette so that index 0 is white; the file's order is
    // checked in fileHeader().
    QList<QRgb> colours = image.colorTable();
    std::sort(colours.begin(), colours.end());
    QCOMPARE(colours, QList<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)}));
}

// Each line owns one half of the picture; the bounding box of all black pixels
// of that half must be exactly the line's box, so nothing stray lies elsewhere.
void TestPlaceholder::lineInk_data()
{
    QTest::addColumn<QRect>("half");
    QTest::addColumn<QRect>("ink");
    QTest::newRow("top line") << QRect(0, 0, 320, 120) << QRect(QPoint(63, 40), QPoint(255, 53));
    QTest::newRow("bottom line") << QRect(0, 120, 320, 120) << QRect(QPoint(82, 180), QPoint(241, 193));
}

void TestPlaceholder::lineInk()
{
    QFETCH(QRect, half);
    QFETCH(QRect, ink);
    const QImage image(kPicture);
    QVERIFY(!image.isNull());
    QRect box;
    for (int y = half.top(); y <= half.bottom(); ++y)
        for (int x = half.left(); x <= half.right(); ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0))
                box |= QRect(x, y, 1, 1);
    QCOMPARE(box, ink);
}

QTEST_MAIN(TestPlaceholder)
#include "tst_placeholder.moc"
