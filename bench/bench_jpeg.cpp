// Times the JPEG route of a chosen picture for a 6000 x 4000 photograph: our decode, the fit
// into 320 x 240 and the bitmap written, beside libjpeg's own plain decode of the same file.
// Prints the median of each.

#include "BenchSupport.h"
#include "JpegDecoder.h"
#include "TivoTechs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace {

// Gradients with noise, so the compressed size is near a real photograph's.
bool writePhoto(const QString& path, int width, int height)
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3);
    std::uint32_t seed = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const auto clamp = [](int v) { return static_cast<JSAMPLE>(std::clamp(v, 0, 255)); };
            row[3 * x] = clamp(x * 255 / width + noise);
            row[3 * x + 1] = clamp(y * 255 / height + noise);
            row[3 * x + 2] = clamp((x + y) * 255 / (width + height) - noise);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// The library's plain decode into one buffer, default settings.
void plainDecode(const QString& path, std::vector<JSAMPLE>& pixels)
{
    FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in)
        std::abort();
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString jpeg = folder.filePath(QStringLiteral("photo.jpg"));
    const QString bmp = folder.filePath(QStringLiteral("card1.bmp"));
    if (!writePhoto(jpeg, 6000, 4000)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(jpeg));
        return 1;
    }
    std::printf("6000 x 4000 JPEG, quality 90: %lld bytes\n", static_cast<long long>(QFile(jpeg).size()));

    const int runs = 9;
    const double route = medianMs(runs, [&] {
        const QImage decoded = DecodeJpegFile(jpeg);
        QImage target;
        FitPicture(decoded, target);
        if (!target.save(bmp, "BMP"))
            std::abort();
    });
    std::vector<JSAMPLE> pixels;
    const double plain = medianMs(runs, [&] { plainDecode(jpeg, pixels); });

    std::printf("decode + FitPicture + BMP:  %8.1f ms (median of %d)\n", route, runs);
    std::printf("libjpeg plain decode:       %8.1f ms (median of %d)\n", plain, runs);
    return 0;
}
