#include "JpegDecoder.h"

#include "VclErrors.h"

#include <QFile>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so that cinfo->err points at the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Everything with a destructor lives here, outside the frame that calls setjmp, so the
// long jump skips no destructor and leaves no object indeterminate.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    std::vector<JSAMPLE> row;
    QImage image;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct that was never created: it only frees what the memory manager holds.
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

// The library's default ends the process; this one returns to the caller.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are counted only; nothing goes to stderr.
void emitMessage(j_common_ptr cinfo, int msgLevel)
{
    if (msgLevel < 0)
        ++cinfo->err->num_warnings;
}

void outputMessage(j_common_ptr) {}

inline uchar mul255(unsigned a, unsigned b)
{
    return static_cast<uchar>((a * b + 127) / 255);
}

void greyToRgb(const JSAMPLE* in, uchar* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, out += 3)
        out[0] = out[1] = out[2] = in[x];
}

// Adobe's programs store CMYK inverted (0 = full ink) and mark the file with their APP14
// marker; without it the values are taken as plain ink amounts.
void cmykToRgb(const JSAMPLE* in, uchar* out, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = mul255(c, k);
        out[1] = mul255(m, k);
        out[2] = mul255(y, k);
    }
}

// false: the library failed; its text is in d.err.message.
bool decode(Decoder& d, const uchar* data, unsigned long size)
{
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    d.err.pub.output_message = outputMessage;
    if (setjmp(d.err.jump))
        return false;

    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, size);
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.out_color_space) {
    case JCS_RGB:
    case JCS_GRAYSCALE:
    case JCS_CMYK:
        break;
    default:
        // Let the library refuse what has no colour meaning, in its own words.
        d.cinfo.out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(&d.cinfo);

    d.image = QImage(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height),
                     QImage::Format_RGB888);
    if (d.image.isNull())
        throw Exception(QStringLiteral("Out of memory"));
    const bool direct = d.cinfo.out_color_space == JCS_RGB;
    if (!direct)
        d.row.resize(static_cast<size_t>(d.cinfo.output_width) * d.cinfo.output_components);

    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        uchar* line = d.image.scanLine(static_cast<int>(d.cinfo.output_scanline));
        JSAMPROW target = direct ? line : d.row.data();
        // A memory source never suspends; should it, the finish below reports it.
        if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1)
            break;
        if (d.cinfo.out_color_space == JCS_GRAYSCALE)
            greyToRgb(d.row.data(), line, d.cinfo.output_width);
        else if (d.cinfo.out_color_space == JCS_CMYK)
            cmykToRgb(d.row.data(), line, d.cinfo.output_width, d.cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    Decoder d;
    if (!decode(d, reinterpret_cast<const uchar*>(data.constData()), static_cast<unsigned long>(data.size())))
        throw Exception(QString::fromLocal8Bit(d.err.message));
    return std::move(d.image);
}

QImage DecodeJpegFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseLastOSError();
    QByteArray data;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            throw EInOutError(InOutErrorText(saved));
        }
        data.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return DecodeJpeg(data);
}
