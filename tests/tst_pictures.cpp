// Card pictures without a window: the fit into 320 x 240 and the JPEG decoder.

#include "JpegDecoder.h"
#include "TivoTechs.h"
#include "VclErrors.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <jpeglib.h>
#include <pthread.h>

namespace {

// Fill of every fit source. It differs from White, so the margins the fit leaves can be counted
// apart from the picture.
const QRgb Ink = qRgb(10, 80, 200);
const QRgb White = qRgb(255, 255, 255);

// Counts returned by whiteBands: fully white rows from the top and bottom, and fully white columns
// from the left and right.
struct Bands {
    int top, bottom, left, right;
};

// True only when every pixel of row y is exactly White. A zero-width image gives true.
bool rowWhite(const QImage& img, int y)
{
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != White)
            return false;
    return true;
}

// Column counterpart of rowWhite: true when every pixel of column x is exactly White.
bool columnWhite(const QImage& img, int x)
{
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) != White)
            return false;
    return true;
}

// Fully white rows and columns counted inwards from each edge.
Bands whiteBands(const QImage& img)
{
    // Each count stops at the first non-white line or at the edge. On an all-white 320 x 240
    // target every band reaches the full extent (240 rows, 320 columns), as the "nothing drawn"
    // rows of fit_data expect.
    Bands b{0, 0, 0, 0};
    while (b.top < img.height() && rowWhite(img, b.top))
        ++b.top;
    while (b.bottom < img.height() && rowWhite(img, img.height() - 1 - b.bottom))
        ++b.bottom;
    while (b.left < img.width() && columnWhite(img, b.left))
        ++b.left;
    while (b.right < img.width() && columnWhite(img, img.width() - 1 - b.right))
        ++b.right;
    return b;
}

// Defaults give a three-component RGB baseline JPEG at quality 95, with the library's own sampling
// and no restart markers.
struct EncodeOptions {
    J_COLOR_SPACE space = JCS_RGB;
    int components = 3;
    bool keepCmyk = false;    // store CMYK as it is instead of the library's YCCK
    bool adobeMarker = true;  // only where the library writes one (CMYK, YCCK)
    int quality = 95;
    int hSampling = 0;  // of the first component; 0: the library's default
    int vSampling = 0;
    bool progressive = false;
    int restartRows = 0;
};

// A JPEG written by libjpeg's compressor; pixel fills one sample group.
QByteArray encodeJpeg(int width, int height, const EncodeOptions& opt,
                      const std::function<void(int x, int y, JSAMPLE* out)>& pixel)
{
    // With the library's standard error manager, a fatal compressor error ends the process instead
    // of returning, which is enough for generating test data.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates and grows buffer as it writes and sets size at the finish. The buffer
    // is released with free after it has been copied.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = opt.components;
    cinfo.in_color_space = opt.space;
    // Must follow input_components and in_color_space, because jpeg_set_defaults picks the stored
    // colour space from them. For CMYK input it picks YCCK, which keepCmyk then overrides.
    jpeg_set_defaults(&cinfo);
    if (opt.keepCmyk)
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
    // Cleared only when asked. The library writes the marker only for CMYK and YCCK anyway.
    if (!opt.adobeMarker)
        cinfo.write_Adobe_marker = FALSE;
    // TRUE forces baseline-compatible quantisation tables, so quality values stay within 8 bits.
    jpeg_set_quality(&cinfo, opt.quality, TRUE);
    // Set after jpeg_set_defaults, which would reset them. Only the first component changes, for
    // example 2 and 1 make 4:2:2 against the others' 1 x 1.
    if (opt.hSampling) {
        cinfo.comp_info[0].h_samp_factor = opt.hSampling;
        cinfo.comp_info[0].v_samp_factor = opt.vSampling;
    }
    if (opt.progressive)
        jpeg_simple_progression(&cinfo);
    // 0 writes no restart markers. 1 puts one after every MCU row.
    cinfo.restart_in_rows = opt.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    // One scanline of interleaved samples. pixel writes components samples at offset x times
    // components.
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * opt.components);
    // jpeg_write_scanlines advances next_scanline, which also serves as the y handed to pixel.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x)
            pixel(x, static_cast<int>(cinfo.next_scanline), &row[static_cast<size_t>(x) * opt.components]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out before the library's buffer is freed on the next line.
    QByteArray data(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return data;
}

// Left part one colour, right part another, each given as samples of the JPEG's space.
QByteArray halves(int width, int height, const EncodeOptions& opt, const QList<int>& left, const QList<int>& right)
{
    // Columns below width / 2 take left. For width 37 that is columns 0 to 17, and 18 to 36 take
    // right.
    return encodeJpeg(width, height, opt, [&](int x, int, JSAMPLE* out) {
        const QList<int>& c = x < width / 2 ? left : right;
        for (int i = 0; i < opt.components; ++i)
            out[i] = static_cast<JSAMPLE>(c[i]);
    });
}

// Seeded anew on each call, so equal arguments give identical bytes. The first component is a
// horizontal ramp plus noise. The second is a vertical ramp. Any further ones are pure noise, so
// the picture compresses poorly, as a photo would.
QByteArray noisyPhoto(int width, int height, const EncodeOptions& opt = {})
{
    std::mt19937 rng(7);
    return encodeJpeg(width, height, opt, [&](int x, int y, JSAMPLE* out) {
        out[0] = static_cast<JSAMPLE>(x * 200 / width + (rng() & 0x3f));
        for (int i = 1; i < opt.components; ++i)
            out[i] = static_cast<JSAMPLE>(i == 1 ? y * 255 / height : rng() & 0xff);
    });
}

// Compares red, green and blue separately, each within tolerance. Alpha is not looked at.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A failed open or a short write stops the whole run through qFatal rather than letting a test
// read a wrong file.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

// Data-driven slots: each *_data slot fills the table that the slot of the same name fetches row
// by row.
class TstPictures : public QObject {
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
    void fitNearestPixel();
    void fitSourceFormats_data();
    void fitSourceFormats();
    void fitEmptySource();
    void decode_data();
    void decode();
    void decodeCorruptScanData();
    void fitJpegSameAsFullDecode_data();
    void fitJpegSameAsFullDecode();
    void rowsSplitAcrossDecoders_data();
    void rowsSplitAcrossDecoders();
    void decodeFailures_data();
    void decodeFailures();
    void unreadableFile_data();
    void unreadableFile();
};

// Each row gives a source size, the rectangle FitPictureRect must return in the 320 x 240 target,
// and the white bands FitPicture must leave around it.
void TstPictures::fit_data()
{
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("whiteTop");
    QTest::addColumn<int>("whiteBottom");
    QTest::addColumn<int>("whiteLeft");
    QTest::addColumn<int>("whiteRight");
    // All white: counted from either side, every row and column is white.
    QTest::newRow("640x480") << 640 << 480 << QRect(0, 0, 320, 240) << 0 << 0 << 0 << 0;
    QTest::newRow("800x600") << 800 << 600 << QRect(0, 0, 320, 240) << 0 << 0 << 0 << 0;
    QTest::newRow("1024x768") << 1024 << 768 << QRect(0, 0, 320, 240) << 0 << 0 << 0 << 0;
    QTest::newRow("1600x1200") << 1600 << 1200 << QRect(0, 0, 320, 240) << 0 << 0 << 0 << 0;
    QTest::newRow("1200x900 loses a row") << 1200 << 900 << QRect(0, 0, 320, 239) << 0 << 1 << 0 << 0;
    // Worked: 30 white rows above, 179 rows of picture, and 240 - 30 - 179 = 31 white rows below.
    QTest::newRow("1920x1080") << 1920 << 1080 << QRect(0, 30, 320, 179) << 30 << 31 << 0 << 0;
    // A negative top means the rectangle is taller than the target. Here 8 rows above and 256 -
    // 240 - 8 = 8 below fall outside, so no white band remains.
    QTest::newRow("1000x800 cut") << 1000 << 800 << QRect(0, -8, 320, 256) << 0 << 0 << 0 << 0;
    QTest::newRow("1001x1000 cut") << 1001 << 1000 << QRect(0, -39, 320, 319) << 0 << 0 << 0 << 0;
    // Height 0 draws nothing, so the bands span the whole target from each side.
    QTest::newRow("1000x3 nothing drawn") << 1000 << 3 << QRect(0, 120, 320, 0) << 240 << 240 << 320 << 320;
    QTest::newRow("1200x1200") << 1200 << 1200 << QRect(40, 0, 240, 240) << 0 << 0 << 40 << 40;
    // 40 + 239 = 279, which leaves 41 white columns on the right.
    QTest::newRow("1000x1000 loses a column") << 1000 << 1000 << QRect(40, 0, 239, 240) << 0 << 0 << 40 << 41;
    QTest::newRow("3000x4000") << 3000 << 4000 << QRect(70, 0, 179, 240) << 0 << 0 << 70 << 71;
    QTest::newRow("3x1000 nothing drawn") << 3 << 1000 << QRect(160, 0, 0, 240) << 240 << 240 << 320 << 320;
    QTest::newRow("1x1") << 1 << 1 << QRect(40, 0, 240, 240) << 0 << 0 << 40 << 40;
}

// Checks the rectangle and the drawn result separately. The target is 320 x 240 for every row,
// whatever the source size.
void TstPictures::fit()
{
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(QRect, rect);
    QFETCH(int, whiteTop);
    QFETCH(int, whiteBottom);
    QFETCH(int, whiteLeft);
    QFETCH(int, whiteRight);

    // Compared before drawing, so a wrong rectangle is reported as such and not only as wrong
    // bands.
    QCOMPARE(FitPictureRect(W, H), rect);

    QImage source(W, H, QImage::Format_RGB32);
    source.fill(Ink);
    QImage target;
    FitPicture(source, target);
    QCOMPARE(target.size(), QSize(320, 240));

    const Bands b = whiteBands(target);
    QCOMPARE(b.top, whiteTop);
    QCOMPARE(b.bottom, whiteBottom);
    QCOMPARE(b.left, whiteLeft);
    QCOMPARE(b.right, whiteRight);
    // Inside the bands every pixel is the source's.
    for (int y = whiteTop; y < 240 - whiteBottom; ++y)
        for (int x = whiteLeft; x < 320 - whiteRight; ++x)
            if (target.pixel(x, y) != Ink)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is not the source's").arg(x).arg(y)));
}

// Checks that scaling picks whole source pixels in both directions instead of blending them.
void TstPictures::fitNearestPixel()
{
    // Enlarged: each of 4 x 3 distinct pixels becomes an exact 80 x 80 block.
    QImage small(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            small.setPixel(x, y, qRgb(20 * x, 60 * y, 90));
    QImage target;
    FitPicture(small, target);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (target.pixel(x, y) != small.pixel(x / 80, y / 80))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is not its block's").arg(x).arg(y)));

    // Reduced by 4: of a pattern of three colours in one-pixel diagonals all three stay,
    // and nothing else: no blend of them.
    const QRgb colours[3] = {qRgb(0, 0, 0), qRgb(250, 40, 0), qRgb(0, 200, 255)};
    // Each 4 x 4 block of this pattern holds all three colours, so any averaging reduction would
    // produce colours outside the set.
    QImage pattern(1280, 960, QImage::Format_RGB32);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x)
            pattern.setPixel(x, y, colours[(x + y) % 3]);
    FitPicture(pattern, target);
    QSet<QRgb> seen;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            seen.insert(target.pixel(x, y));
    QCOMPARE(seen, (QSet<QRgb>{colours[0], colours[1], colours[2]}));
}

// A grey ramp whose odd rows are XORed with 0x0f0f0f, so neighbouring rows differ, offered in the
// pixel formats a source may arrive in.
void TstPictures::fitSourceFormats_data()
{
    QTest::addColumn<QImage>("source");
    QImage base(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            base.setPixel(x, y, qRgb(6 * x, 6 * x, 6 * x) ^ (y % 2 ? 0x0f0f0fu : 0u));
    QTest::newRow("RGB32") << base;
    QTest::newRow("RGB888 (the decoder's)") << base.convertToFormat(QImage::Format_RGB888);
    QTest::newRow("ARGB32") << base.convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("ARGB32 premultiplied") << base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("Grayscale8") << base.convertToFormat(QImage::Format_Grayscale8);
    // Threshold dithering keeps each pixel mapped to one palette entry, so the reference built
    // from pixel() is exactly what the fit sees.
    QTest::newRow("Indexed8") << base.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QImage translucent = base.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffffu) | 0x40000000u);
    QTest::newRow("ARGB32 translucent: alpha ignored") << translucent;
}

// The reference is the RGB32, fully opaque copy of the colours pixel() reports. For translucent
// sources this means the colour is expected unchanged, not blended with white.
void TstPictures::fitSourceFormats()
{
    QFETCH(QImage, source);
    QImage reference(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            reference.setPixel(x, y, source.pixel(x, y) | 0xff000000u);
    QImage expected, target;
    FitPicture(reference, expected);
    FitPicture(source, target);
    QCOMPARE(target.convertToFormat(QImage::Format_RGB32), expected);
}

// Both entry points must throw on an empty source. The target must stay as it was.
void TstPictures::fitEmptySource()
{
    QVERIFY_THROWS_EXCEPTION(Exception, FitPictureRect(0, 0));
    QImage target(5, 5, QImage::Format_RGB32);
    target.fill(Ink);
    // Shares data with target. If FitPicture wrote into target it would detach, and the final
    // compare would catch the change.
    const QImage before = target;
    try {
        FitPicture(QImage(), target);
        QFAIL("no error");
    } catch (const Exception& e) {
        QCOMPARE(e.Message(), QStringLiteral("Floating point division by zero"));
    }
    QCOMPARE(target, before);
}

// Each row holds a JPEG split into two coloured halves, with the colours expected on the left and
// right after decoding.
void TstPictures::decode_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QRgb>("left");
    QTest::addColumn<QRgb>("right");
    // Odd widths, so rows of the result are padded.
    const int w = 37, h = 23;
    QTest::newRow("colour") << halves(w, h, {}, {230, 20, 20}, {20, 20, 230}) << qRgb(230, 20, 20) << qRgb(20, 20, 230);
    EncodeOptions grey;
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    QTest::newRow("greyscale") << halves(w, h, grey, {30}, {200}) << qRgb(30, 30, 30) << qRgb(200, 200, 200);
    // Adobe's inverted CMYK: 255 is no ink. Red is full magenta and yellow, cyan is full cyan.
    EncodeOptions ycck;
    ycck.space = JCS_CMYK;
    ycck.components = 4;
    QTest::newRow("YCCK, Adobe") << halves(w, h, ycck, {255, 0, 0, 255}, {0, 255, 255, 255}) << qRgb(255, 0, 0)
                                 << qRgb(0, 255, 255);
    EncodeOptions cmyk = ycck;
    cmyk.keepCmyk = true;
    QTest::newRow("CMYK, Adobe") << halves(w, h, cmyk, {255, 0, 0, 255}, {255, 255, 255, 127}) << qRgb(255, 0, 0)
                                 << qRgb(127, 127, 127);
    EncodeOptions plain = cmyk;
    plain.adobeMarker = false;
    // Without the marker the samples are taken as plain ink amounts: no cyan, full magenta and
    // yellow give red, and K 128 gives grey 127.
    QTest::newRow("CMYK without marker: ink amounts")
        << halves(w, h, plain, {0, 255, 255, 0}, {0, 0, 0, 128}) << qRgb(255, 0, 0) << qRgb(127, 127, 127);
}

// The decoder must return RGB888 at the JPEG's own size. Samples on three rows are checked within
// 6 per channel.
void TstPictures::decode()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);
    QTemporaryDir dir;
    const QImage img = DecodeJpegFile(writeTemp(dir, QStringLiteral("p.jpg"), jpeg));
    QCOMPARE(img.size(), QSize(37, 23));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    // Away from the edge between the halves, where the compression blurs.
    for (const int y : {0, 11, 22}) {
        for (const int x : {0, 8, 15}) {
            const QRgb p = img.pixel(x, y);
            QVERIFY2(near(p, left, 6), qPrintable(QStringLiteral("(%1, %2) = %3").arg(x).arg(y).arg(p, 8, 16)));
        }
        for (const int x : {22, 30, 36}) {
            const QRgb p = img.pixel(x, y);
            QVERIFY2(near(p, right, 6), qPrintable(QStringLiteral("(%1, %2) = %3").arg(x).arg(y).arg(p, 8, 16)));
        }
    }
}

// The first 20 of 150 rows lie well inside the kept 60 % of the data, so they must match the full
// decode exactly.
void TstPictures::decodeCorruptScanData()
{
    // Cut inside the compressed data: the library only warns and fills the rest.
    const QByteArray whole = noisyPhoto(200, 150);
    const QImage full = DecodeJpeg(whole);
    const QImage cut = DecodeJpeg(whole.left(whole.size() * 3 / 5));
    QCOMPARE(cut.size(), QSize(200, 150));
    QCOMPARE(cut.copy(0, 0, 200, 20), full.copy(0, 0, 200, 20));
}

// Each row compares FitJpegFile with FitPicture of a full decode. split says whether the rows are
// expected to be spread over several decoders.
void TstPictures::fitJpegSameAsFullDecode_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("split");     // among several decoders, where the machine has the threads
    QTest::addColumn<QString>("error");  // of the full decode and the fit alike
    // Left at 0, the library's default sampling of the first component gives 4:2:0.
    EncodeOptions s420;
    EncodeOptions s422;
    s422.hSampling = 2;
    s422.vSampling = 1;
    EncodeOptions s440;
    s440.hSampling = 1;
    s440.vSampling = 2;
    EncodeOptions s444;
    s444.hSampling = 1;
    s444.vSampling = 1;
    EncodeOptions progressive;
    progressive.progressive = true;
    EncodeOptions grey;
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    EncodeOptions ycck;
    ycck.space = JCS_CMYK;
    ycck.components = 4;
    EncodeOptions cmyk = ycck;
    cmyk.keepCmyk = true;
    EncodeOptions restarts;
    restarts.restartRows = 1;
    // Odd sizes, so the last block rows and columns are partial.
    QTest::newRow("landscape 4:2:0") << noisyPhoto(1801, 1203, s420) << true << QString();
    QTest::newRow("portrait 4:2:0") << noisyPhoto(901, 1499, s420) << true << QString();
    QTest::newRow("landscape 4:2:2") << noisyPhoto(1203, 500, s422) << false << QString();
    QTest::newRow("portrait 4:4:0") << noisyPhoto(500, 1203, s440) << false << QString();
    QTest::newRow("4:4:4, 5:4 cut at top and bottom") << noisyPhoto(1000, 800, s444) << false << QString();
    QTest::newRow("progressive") << noisyPhoto(1601, 1067, progressive) << false << QString();
    QTest::newRow("grey") << noisyPhoto(1280, 961, grey) << true << QString();
    QTest::newRow("CMYK") << noisyPhoto(1001, 751, cmyk) << false << QString();
    QTest::newRow("YCCK") << noisyPhoto(751, 1001, ycck) << false << QString();
    QTest::newRow("YCCK of a million pixels") << noisyPhoto(1000, 1000, ycck) << true << QString();
    QTest::newRow("enlarged: rows repeated") << noisyPhoto(37, 23) << false << QString();
    QTest::newRow("1000 x 3: nothing drawn") << noisyPhoto(1000, 3) << false << QString();
    QTest::newRow("one row tall, square") << noisyPhoto(1, 1) << false << QString();
    QTest::newRow("restart markers") << noisyPhoto(1801, 1203, restarts) << true << QString();
    // Damaged scan data: the library warns and fills, every decoder alike.
    const QByteArray whole = noisyPhoto(1801, 1203);
    QTest::newRow("cut short inside the scan") << whole.left(whole.size() * 7 / 10) << true << QString();
    QByteArray garbage = whole;
    std::mt19937 rng(3);
    // No 0xff, so no marker: only codes that make no sense.
    for (qsizetype i = garbage.size() / 2; i < garbage.size() / 2 + 200; ++i)
        garbage[i] = static_cast<char>(rng() % 255);
    QTest::newRow("garbage inside the scan") << garbage << true << QString();
    // Met only by reading to the end, which the decoder of the last band does.
    const qsizetype sof = whole.indexOf("\xff\xc0");
    // The segment length is the big-endian pair after the marker, plus 2 for the marker itself.
    // For three components that is 17 + 2 = 19 bytes.
    const int sofLength = (static_cast<uchar>(whole[sof + 2]) << 8 | static_cast<uchar>(whole[sof + 3])) + 2;
    // The copied frame goes just before the last two bytes of the file (the end marker), after all
    // scan data.
    const QByteArray secondFrame = whole.left(whole.size() - 2) + whole.mid(sof, sofLength) + whole.right(2);
    QTest::newRow("a second frame after the scan")
        << secondFrame << true << QStringLiteral("Invalid JPEG file structure: two SOF markers");
}

// Both roads run even when the first fails. Their error texts must both equal the expected one,
// and their images must match in format and pixels.
void TstPictures::fitJpegSameAsFullDecode()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, split);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("p.jpg"), jpeg);
    QImage expected, streamed;
    QString fullError, streamedError;
    int decoders = 0;
    try {
        FitPicture(DecodeJpegFile(path), expected);
    } catch (const Exception& e) {
        fullError = e.Message();
    }
    try {
        decoders = FitJpegFile(path, streamed);
    } catch (const Exception& e) {
        streamedError = e.Message();
    }
    QCOMPARE(fullError, error);
    QCOMPARE(streamedError, error);
    if (error.isEmpty())
        QCOMPARE(decoders > 1, split && std::thread::hardware_concurrency() > 1);
    QCOMPARE(streamed.format(), expected.format());
    QCOMPARE(streamed, expected);
}

// count -1 makes the wanted-row loop stop at once, so no row is asked for. 100 of 1003 rows keep
// the work in the first band, and one decoder is expected.
void TstPictures::rowsSplitAcrossDecoders_data()
{
    QTest::addColumn<int>("step");   // every step-th row wanted
    QTest::addColumn<int>("count");  // of the first rows; 0: all
    QTest::addColumn<int>("maxDecoders");
    QTest::addColumn<int>("decoders");
    QTest::addColumn<bool>("noThreads");  // no thread can be started
    QTest::newRow("every row, two decoders") << 1 << 0 << 2 << 2 << false;
    QTest::newRow("every fifth row, four decoders") << 5 << 0 << 4 << 4 << false;
    QTest::newRow("four decoders, all on this thread") << 5 << 0 << 4 << 4 << true;
    QTest::newRow("one decoder allowed") << 5 << 0 << 1 << 1 << false;
    QTest::newRow("rows of the first band only") << 1 << 100 << 4 << 1 << false;
    QTest::newRow("no rows") << 1 << -1 << 4 << 1 << false;
}

// DecodeJpegFileRows hands each wanted row to the callback, possibly from several threads. The
// callback checks each row against the full decode and checks that rows arrive in ascending order
// on each thread.
void TstPictures::rowsSplitAcrossDecoders()
{
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(int, maxDecoders);
    QFETCH(int, decoders);
    QFETCH(bool, noThreads);
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("p.jpg"), noisyPhoto(1501, 1003));
    const QImage full = DecodeJpegFile(path);
    std::vector<int> wanted;
    // For example, step 5 with count 0 over 1003 rows asks for rows 0, 5, … 1000, which is 201
    // rows.
    for (int y = 0; y < full.height() && count >= 0 && (count == 0 || y < count); y += step)
        wanted.push_back(y);

    // A stack larger than the address space makes every thread's start fail.
    pthread_attr_t defaults, huge;
    // The process-wide default is saved first, so that it can be restored after the call.
    pthread_getattr_default_np(&defaults);
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    if (noThreads)
        pthread_setattr_default_np(&huge);
    std::mutex lock;
    std::vector<int> handed;
    std::map<std::thread::id, int> lastOfThread;
    QStringList faults;
    const int ran = DecodeJpegFileRows(
        path, [&](int, int) { return wanted; },
        [&](int y, const uchar* rgb) {
            // An RGB888 row is width times 3 bytes and starts at the scanline, so the comparison
            // covers exactly one row.
            const bool same = std::equal(rgb, rgb + full.width() * 3, full.constScanLine(y));
            const std::lock_guard guard(lock);
            handed.push_back(y);
            if (!same)
                faults << QStringLiteral("row %1 differs").arg(y);
            // first is true when this thread hands its first row. Otherwise last holds the row it
            // handed before.
            const auto [last, first] = lastOfThread.try_emplace(std::this_thread::get_id(), y);
            if (!first && last->second >= y)
                faults << QStringLiteral("row %1 after row %2 on one thread").arg(y).arg(last->second);
            last->second = y;
        },
        maxDecoders);
    // Restored before any QCOMPARE, because a failing compare returns from the slot and would
    // leave later tests unable to start threads.
    pthread_setattr_default_np(&defaults);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&defaults);
    QCOMPARE(faults, QStringList());
    std::sort(handed.begin(), handed.end());
    QCOMPARE(handed, wanted);
    QCOMPARE(ran, decoders);
    // A thread that has ended may pass its id on to one started after it.
    const auto threads = static_cast<int>(lastOfThread.size());
    // With no rows no callback runs. With one decoder, or with thread starts failing, all rows
    // come from one thread.
    if (wanted.empty())
        QCOMPARE(threads, 0);
    else if (noThreads || decoders == 1)
        QCOMPARE(threads, 1);
    else
        QVERIFY2(threads > 1 && threads <= decoders, qPrintable(QString::number(threads)));
}

// Each row gives input bytes that are not a decodable JPEG and the message the decoder must raise.
void TstPictures::decodeFailures_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QByteArray good = noisyPhoto(64, 48);
    QTest::newRow("text file") << QByteArray("hello, world\n")
                               << QStringLiteral("Not a JPEG file: starts with 0x68 0x65");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Empty input file");
    QTest::newRow("cut inside the header") << good.left(40) << QStringLiteral("JPEG datastream contains no image");
    QByteArray noFrame = good;
    const qsizetype sof = noFrame.indexOf("\xff\xc0");
    QVERIFY(sof > 0);
    // Offset 9 in the frame segment is the component count: 2 marker, 2 length, 1 precision, 2
    // height and 2 width bytes.
    noFrame[sof + 9] = 0;  // no components
    QTest::newRow("frame without components") << noFrame << QStringLiteral("Empty JPEG image (DNL not supported)");
}

// A bad file must raise a general Exception carrying the library's text, and must leave the
// decoder usable for the next picture.
void TstPictures::decodeFailures()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QTemporaryDir dir;
    try {
        DecodeJpegFile(writeTemp(dir, QStringLiteral("bad.jpg"), data));
        QFAIL("no error");
    } catch (const EInOutError&) {
        QFAIL("a decoding error is no input/output error");
    } catch (const Exception& e) {
        QCOMPARE(e.Message(), message);
    }
    // The process goes on and the next picture decodes.
    QCOMPARE(DecodeJpeg(noisyPhoto(16, 8)).size(), QSize(16, 8));
}

void TstPictures::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QStringLiteral("none.jpg") << QStringLiteral("File not found");
    QTest::newRow("a folder") << QStringLiteral("folder.jpg") << QStringLiteral("File access denied");
}

// folder.jpg is made for every row. Reading it must fail as access denied, while a missing name
// reports not found, both as EInOutError.
void TstPictures::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
    try {
        DecodeJpegFile(dir.filePath(name));
        QFAIL("no error");
    } catch (const EInOutError& e) {
        QCOMPARE(e.Message(), message);
    }
}

// Runs without a GUI application, since only image data is handled here.
QTEST_GUILESS_MAIN(TstPictures)
#include "tst_pictures.moc"
