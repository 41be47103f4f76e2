#include "TivoTechs.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ClearTempFolder(const QString& folder, const QStringList& cardNames)
{
    // Without a working folder the name would mean the current folder.
    if (folder.isEmpty())
        return;
    QStringList workingFiles;
    for (const QString& name : cardNames) {
        for (const char* ext : {".tbl", ".txt", "1.bmp"})
            workingFiles << name + QLatin1String(ext);
    }
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && !workingFiles.contains(QFile::decodeName(entry->d_name), Qt::CaseInsensitive))
            continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link is removed as a link; what it points at stays.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// --- font styles ---

QString FontStyleToText(const TFontStyles& styles)
{
    QString text;
    for (const bool set : {styles.bold, styles.italic, styles.underline, styles.strikeOut})
        text += set ? u'T' : u'F';
    return text;
}

TFontStyles TextToFontStyle(const QString& text)
{
    const auto isSet = [&text](qsizetype i) { return i < text.size() && text[i] == u'T'; };
    return {isSet(0), isSet(1), isSet(2), isSet(3)};
}

void ApplyFontStyles(QFont& font, const TFontStyles& styles)
{
    font.setBold(styles.bold);
    font.setItalic(styles.italic);
    font.setUnderline(styles.underline);
    font.setStrikeOut(styles.strikeOut);
}

TFontStyles FontStylesOf(const QFont& font)
{
    // Any weight from bold up counts as bold, as a font dialog may give heavier ones.
    return {font.weight() >= QFont::Bold, font.italic(), font.underline(), font.strikeOut()};
}

// --- pictures ---

#include "JpegDecoder.h"
#include "VclErrors.h"

#include <QBuffer>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

QRect FitPictureRect(int W, int H)
{
    // The scale is a quotient in 80-bit extended precision held as a double; the product is
    // formed in extended precision from that double. The double's rounding is what makes
    // 1200 x 900 come out 239 rows high, so neither step may be done otherwise.
    if (W > H) {
        const volatile double s = static_cast<double>(320.0L / static_cast<long double>(W));
        const int h = static_cast<int>(std::trunc(static_cast<long double>(H) * static_cast<long double>(s)));
        return QRect(0, (240 - h) / 2, 320, h);
    }
    if (H == 0)
        throw Exception(QStringLiteral("Floating point division by zero"));
    const volatile double s = static_cast<double>(240.0L / static_cast<long double>(H));
    const int w = static_cast<int>(std::trunc(static_cast<long double>(W) * static_cast<long double>(s)));
    return QRect((320 - w) / 2, 0, w, 240);
}

namespace {

// Which source pixel each target pixel of FitPicture takes: the one under its centre, so
// pixels are repeated or dropped, never blended.
struct FitSampling {
    QRect rect;
    QRect visible;             // the part of rect inside the target
    std::vector<int> columns;  // the source column of each visible target column

    FitSampling(int W, int H)
        : rect(FitPictureRect(W, H)), visible(rect.intersected(QRect(0, 0, 320, 240))), sourceHeight(H)
    {
        columns.resize(static_cast<size_t>(std::max(0, visible.width())));
        for (int x = visible.left(); x <= visible.right(); ++x)
            columns[static_cast<size_t>(x - visible.left())] = sourceIndex(x - rect.left(), W, rect.width());
    }
    int sourceRow(int y) const { return sourceIndex(y - rect.top(), sourceHeight, rect.height()); }

    // One target row from a source row of RGB bytes.
    void drawRgb888(const uchar* in, QRgb* out) const
    {
        for (const int sx : columns) {
            const uchar* p = in + 3 * sx;
            *out++ = qRgb(p[0], p[1], p[2]);
        }
    }

private:
    int sourceHeight;
    static int sourceIndex(int d, int size, int drawn)
    {
        return static_cast<int>((2 * std::int64_t(d) + 1) * size / (2 * std::int64_t(drawn)));
    }
};

QImage whiteTarget()
{
    QImage result(320, 240, QImage::Format_RGB32);
    if (result.isNull())
        throw Exception(QStringLiteral("Out of memory"));
    result.fill(Qt::white);
    return result;
}

// The bits are taken once: the non-const scanLine of a QImage may detach it.
QRgb* targetRow(uchar* bits, qsizetype bytesPerLine, const FitSampling& fit, int y)
{
    return reinterpret_cast<QRgb*>(bits + y * bytesPerLine) + fit.visible.left();
}

}  // namespace

void FitPicture(const QImage& source, QImage& target)
{
    const FitSampling fit(source.width(), source.height());
    QImage result = whiteTarget();
    if (!fit.visible.isEmpty()) {
        const QImage::Format format = source.format();
        const bool rgb888 = format == QImage::Format_RGB888;
        // Other formats are converted a row at a time: a copy of a large picture would take
        // several times its memory.
        const bool direct = rgb888 || format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                            || format == QImage::Format_ARGB32_Premultiplied;

        uchar* bits = result.bits();
        QImage row;
        for (int y = fit.visible.top(); y <= fit.visible.bottom(); ++y) {
            const int sy = fit.sourceRow(y);
            if (!direct)
                row = source.copy(0, sy, source.width(), 1).convertToFormat(QImage::Format_RGB32);
            const uchar* in = direct ? source.constScanLine(sy) : row.constScanLine(0);
            QRgb* out = targetRow(bits, result.bytesPerLine(), fit, y);
            if (rgb888) {
                fit.drawRgb888(in, out);
            } else {
                // The alpha of the source plays no part, as in a bitmap copy.
                const auto* pixels = reinterpret_cast<const QRgb*>(in);
                for (const int sx : fit.columns)
                    *out++ = pixels[sx] | 0xff000000u;
            }
        }
    }
    target = std::move(result);
}

namespace {
// Qt's image reader refuses pictures over its allocation limit (128 MB by default), a few
// tens of megapixels; the limit is raised for one picture whose size was checked. The limit
// is the process's: pictures are read on the window thread only.
class AllocationLimitFor {
public:
    explicit AllocationLimitFor(qsizetype bytes) : m_before(QImageReader::allocationLimit())
    {
        const qsizetype megabytes = (bytes >> 20) + 1;
        if (m_before != 0 && megabytes > m_before)
            QImageReader::setAllocationLimit(int(megabytes));
    }
    ~AllocationLimitFor() { QImageReader::setAllocationLimit(m_before); }
    AllocationLimitFor(const AllocationLimitFor&) = delete;
    AllocationLimitFor& operator=(const AllocationLimitFor&) = delete;

private:
    int m_before;
};

[[noreturn]] void throwNotValid()
{
    throw Exception(QStringLiteral("Bitmap image is not valid"));
}
}  // namespace

QImage ReadPicture(QIODevice& device, const QByteArray& format)
{
    QImageReader reader(&device, format);
    QSize size = reader.size();
    // A bitmap stored top row first declares a negative height.
    if (size.width() > 0 && size.height() < 0 && size.height() != std::numeric_limits<int>::min())
        size.setHeight(-size.height());
    if (!size.isValid())
        throwNotValid();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > JpegMaxPixels)
        throw Exception(TooManyPixelsText(size.width(), size.height()));
    // As the reader will hold it; 64 bits a pixel where the header does not say.
    const QImage::Format held = reader.imageFormat();
    const qint64 depth = held == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(held).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    QImage image;
    {
        const AllocationLimitFor limit(bytesPerLine * size.height());
        image = reader.read();
    }
    if (image.isNull())
        throwNotValid();
    return image;
}

QImage PictureOfMimeData(const QMimeData& data)
{
    const QList<QByteArray> known = QImageReader::supportedMimeTypes();
    for (const QString& format : data.formats()) {
        if (!format.startsWith(u"image/") || !known.contains(format.toLatin1()))
            continue;
        QByteArray bytes = data.data(format);
        if (bytes.isEmpty())
            continue;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return ReadPicture(buffer);
    }
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull())
        throwNotValid();
    return image;
}

int FitJpegFile(const QString& path, QImage& target)
{
    std::optional<FitSampling> fit;
    QImage result;
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    std::vector<int> rows;   // the source rows taken, ascending
    std::vector<int> drawn;  // the first target row of each, and one past the last
    const JpegRowPlan plan = [&](int W, int H) {
        fit.emplace(W, H);
        result = whiteTarget();
        bits = result.bits();
        bytesPerLine = result.bytesPerLine();
        for (int y = fit->visible.top(); y <= fit->visible.bottom(); ++y) {
            const int sy = fit->sourceRow(y);
            if (rows.empty() || rows.back() != sy) {
                rows.push_back(sy);
                drawn.push_back(y);
            }
        }
        drawn.push_back(fit->visible.bottom() + 1);
        return rows;
    };
    // Called from several threads, each time for another row: it writes only that row's
    // target rows. Enlarged, one source row makes several.
    const JpegRowSink draw = [&](int sy, const uchar* rgb) {
        const auto i = static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), sy) - rows.begin());
        for (int y = drawn[i]; y < drawn[i + 1]; ++y)
            fit->drawRgb888(rgb, targetRow(bits, bytesPerLine, *fit, y));
    };
    const auto decoders = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    const int ran = DecodeJpegFileRows(path, plan, draw, decoders);
    target = std::move(result);
    return ran;
}
