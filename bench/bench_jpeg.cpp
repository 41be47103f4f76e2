// The JPEG route of a chosen picture for a 6000 x 4000 photograph, quality 90: our decode of
// only the rows that the fit takes (by as many decoders at once as the route uses), the fit
// into 320 x 240 and the bitmap written, beside a plain full decode of the same file by
// libjpeg into a fresh buffer, and djpeg decoding it to /dev/null as a process of its own.
// Every run starts from fresh memory. Prints the median time of each, the ratio to djpeg,
// and the peak memory that each takes, and as a floor the time of one decoder reading past
// every row's compressed data, which no exact decode by one decoder can avoid; then checks
// that the bitmap written is byte for byte the one of a full decode followed by FitPicture,
// for a landscape, a portrait, a grey and a CMYK picture.

#include "BenchSupport.h"
#include "JpegDecoder.h"
#include "TivoTechs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

extern char** environ;

namespace {

constexpr int kRuns = 9;

// Gradients with noise, so the compressed size is near a real photograph's.
bool writePhoto(const QString& path, int width, int height, J_COLOR_SPACE space)
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    const int components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * components);
    std::uint32_t seed = 12345;
    const auto clamp = [](int v) { return static_cast<JSAMPLE>(std::clamp(v, 0, 255)); };
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const int values[4] = {x * 255 / width + noise, y * 255 / height + noise,
                                   (x + y) * 255 / (width + height) - noise, 255 - x * 128 / width};
            for (int c = 0; c < components; ++c)
                row[static_cast<size_t>(x) * components + c] = clamp(values[c]);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// libjpeg's plain decode of every row into one buffer, made new for the run.
void plainDecode(const QString& path)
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
    std::vector<JSAMPLE> pixels(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
}

// What any decode that gives the exact pixels must do at least: read the compressed data of
// every row. libjpeg skips all rows but the last without transforming them.
void entropyOnly(const QString& path)
{
    int rows = 0;
    DecodeJpegFileRows(
        path, [](int, int) { return std::vector<int>(); }, [&](int, const uchar*) { ++rows; });
}

QByteArray bitmapBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        std::abort();
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

// The route of a chosen JPEG: decoded and fitted in one pass, the bitmap written. Returns
// how many decoders shared the picture.
int route(const QString& jpeg, const QString& bmp)
{
    QImage target;
    const int decoders = FitJpegFile(jpeg, target);
    writeFile(bmp, bitmapBytes(target));
    return decoders;
}

long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return 0;
}

// The most memory that step takes above what the process holds before it, in MB: the
// peak-memory mark is set back to the present first.
double peakMbOf(const std::function<void()>& step)
{
    // Freed memory goes back to the system, so the step pays for every page it touches.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS");
    step();
    return (statusKb("VmHWM") - before) / 1024.0;
}

struct ProcessRun {
    double ms;
    double peakMb;
};

// djpeg on the file, its picture written to /dev/null.
ProcessRun djpeg(const QString& jpeg)
{
    const QByteArray file = QFile::encodeName(jpeg);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            ::_exit(126);
        char* args[] = {const_cast<char*>("djpeg"), const_cast<char*>(file.constData()), nullptr};
        ::execvp(args[0], args);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "djpeg failed (status %d); it comes with libjpeg-turbo-progs\n", status);
        std::exit(1);
    }
    return {ms, usage.ru_maxrss / 1024.0};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    const QString bmp = folder.filePath(QStringLiteral("card1.bmp"));
    if (!writePhoto(photo, 6000, 4000, JCS_RGB)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(photo));
        return 1;
    }
    std::printf("6000 x 4000 JPEG, quality 90, 4:2:0: %lld bytes; median of %d runs each\n",
                static_cast<long long>(QFile(photo).size()), kRuns);

    std::vector<double> routeMs, routeMb, plainMs, plainMb, djpegMs, djpegMb, floorMs;
    int decoders = 0;
    djpeg(photo);  // the file in the page cache, the program loaded once
    for (int i = 0; i < kRuns; ++i) {
        // In turn, so that the machine's changing load falls on all three alike.
        QElapsedTimer t;
        routeMb.push_back(peakMbOf([&] {
            t.start();
            decoders = route(photo, bmp);
            routeMs.push_back(t.nsecsElapsed() / 1e6);
        }));
        plainMb.push_back(peakMbOf([&] {
            t.start();
            plainDecode(photo);
            plainMs.push_back(t.nsecsElapsed() / 1e6);
        }));
        t.start();
        entropyOnly(photo);
        floorMs.push_back(t.nsecsElapsed() / 1e6);
        const ProcessRun d = djpeg(photo);
        djpegMs.push_back(d.ms);
        djpegMb.push_back(d.peakMb);
    }
    const double dj = median(djpegMs);
    std::printf("%-58s %9s %7s %12s\n", "", "ms", "ratio", "peak MB");
    const std::string routeName = "decode of the fit's rows + fit + BMP written, " + std::to_string(decoders)
                                  + (decoders == 1 ? " decoder" : " decoders");
    std::printf("%-58s %9.1f %6.2fx %12.1f\n", routeName.c_str(), median(routeMs), median(routeMs) / dj,
                median(routeMb));
    std::printf("%-58s %9.1f %6.2fx %12.1f\n", "libjpeg full decode into a fresh buffer", median(plainMs),
                median(plainMs) / dj, median(plainMb));
    std::printf("%-58s %9.1f %6.2fx %12.1f\n", "djpeg to /dev/null (process, whole)", dj, 1.0, median(djpegMb));
    std::printf("%-58s %9.1f %6.2fx\n", "floor: every row's data read, none decoded", median(floorMs),
                median(floorMs) / dj);
    std::printf("target: at most 0.50x djpeg, peak under 10 MB\n");

    // The bitmap written is the one of the full decode and FitPicture, byte for byte.
    struct Picture {
        const char* name;
        int width, height;
        J_COLOR_SPACE space;
    };
    bool same = true;
    for (const Picture p : {Picture{"landscape", 6000, 4000, JCS_RGB}, Picture{"portrait", 4000, 6000, JCS_RGB},
                            Picture{"grey", 6000, 4000, JCS_GRAYSCALE}, Picture{"CMYK", 6000, 4000, JCS_CMYK}}) {
        const QString jpeg = folder.filePath(QStringLiteral("check.jpg"));
        if (!writePhoto(jpeg, p.width, p.height, p.space))
            return 1;
        route(jpeg, bmp);
        QFile written(bmp);
        written.open(QIODevice::ReadOnly);
        QImage full;
        FitPicture(DecodeJpegFile(jpeg), full);
        const bool equal = written.readAll() == bitmapBytes(full);
        std::printf("bitmap of the %-9s %d x %d: %s\n", p.name, p.width, p.height,
                    equal ? "byte for byte the full decode's" : "DIFFERS from the full decode's");
        same = same && equal;
    }
    return same ? 0 : 1;
}
