#include "TivoTechs.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ClearTempFolder(const QString& folder)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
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

#include "VclErrors.h"

#include <cmath>
#include <cstdint>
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

void FitPicture(const QImage& source, QImage& target)
{
    const QRect rect = FitPictureRect(source.width(), source.height());
    QImage result(320, 240, QImage::Format_RGB32);
    if (result.isNull())
        throw Exception(QStringLiteral("Out of memory"));
    result.fill(Qt::white);

    const QRect visible = rect.intersected(result.rect());
    if (!visible.isEmpty()) {
        QImage src = source;
        const QImage::Format format = src.format();
        const bool rgb888 = format == QImage::Format_RGB888;
        if (!rgb888 && format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
            src = src.convertToFormat(QImage::Format_RGB32);

        // Each target pixel takes the source pixel under its centre: pixels are repeated
        // or dropped, never blended.
        const auto sourceIndex = [](int d, int size, int drawn) {
            return static_cast<int>((2 * std::int64_t(d) + 1) * size / (2 * std::int64_t(drawn)));
        };
        std::vector<int> columns(static_cast<size_t>(visible.width()));
        for (int x = visible.left(); x <= visible.right(); ++x)
            columns[static_cast<size_t>(x - visible.left())] = sourceIndex(x - rect.left(), src.width(), rect.width());

        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            const uchar* in = src.constScanLine(sourceIndex(y - rect.top(), src.height(), rect.height()));
            auto* out = reinterpret_cast<QRgb*>(result.scanLine(y)) + visible.left();
            if (rgb888) {
                for (const int sx : columns) {
                    const uchar* p = in + 3 * sx;
                    *out++ = qRgb(p[0], p[1], p[2]);
                }
            } else {
                // The alpha of the source plays no part, as in a bitmap copy.
                const auto* pixels = reinterpret_cast<const QRgb*>(in);
                for (const int sx : columns)
                    *out++ = pixels[sx] | 0xff000000u;
            }
        }
    }
    target = std::move(result);
}
