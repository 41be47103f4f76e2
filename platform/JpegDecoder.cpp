#include "JpegDecoder.h"

#include "VclErrors.h"

#include <QFile>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so that cinfo->err points at the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Reads the file in pieces as the library asks; a read error leaves through the error
// manager's jump with its errno kept.
struct FileSource {
    jpeg_source_mgr pub;  // first, so that cinfo->src points at the whole
    int fd = -1;
    bool startOfFile = true;
    int readErrno = 0;
    std::vector<JOCTET> buffer;
};

// Everything with a destructor lives here, outside the frame that calls setjmp, so the
// long jump skips no destructor and leaves no object indeterminate.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    FileSource file{};
    const uchar* data = nullptr;  // the memory source, when there is no file
    unsigned long size = 0;
    std::vector<int> wanted;
    std::vector<JSAMPLE> samples;  // one row as the library gives it
    std::vector<uchar> rgb;        // the same row as RGB, unless it is RGB already
    QString refusal;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct that was never created: it only frees what the memory manager holds.
    ~Decoder()
    {
        jpeg_destroy_decompress(&cinfo);
        if (file.fd >= 0)
            ::close(file.fd);
    }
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

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// As the library's own file source: an empty file is an error, a file that ends early a
// warning with an end marker put in place of the rest.
boolean fillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    ssize_t n;
    do {
        n = ::read(src->fd, src->buffer.data(), src->buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        src->readErrno = errno;
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
    }
    if (n == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->startOfFile = false;
    src->pub.next_input_byte = src->buffer.data();
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (static_cast<size_t>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        fillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void useFileSource(Decoder& d)
{
    // Large enough that the library's fast Huffman path always has its data at hand.
    d.file.buffer.resize(65536);
    d.file.pub.init_source = initSource;
    d.file.pub.fill_input_buffer = fillInputBuffer;
    d.file.pub.skip_input_data = skipInputData;
    d.file.pub.resync_to_restart = jpeg_resync_to_restart;
    d.file.pub.term_source = termSource;
    d.cinfo.src = &d.file.pub;
}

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

// The next row of the picture, as RGB.
const uchar* readRow(Decoder& d)
{
    JSAMPROW target = d.samples.data();
    // Neither source suspends; should the library stop short, the finish reports it.
    if (jpeg_read_scanlines(&d.cinfo, &target, 1) != 1)
        return nullptr;
    switch (d.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
        greyToRgb(d.samples.data(), d.rgb.data(), d.cinfo.output_width);
        return d.rgb.data();
    case JCS_CMYK:
        cmykToRgb(d.samples.data(), d.rgb.data(), d.cinfo.output_width, d.cinfo.saw_Adobe_marker);
        return d.rgb.data();
    default:
        return d.samples.data();
    }
}

enum class Outcome { Done, LibraryError, ReadError, Refused };

Outcome decode(Decoder& d, const JpegRowPlan& plan, const JpegRowSink& sink)
{
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    d.err.pub.output_message = outputMessage;
    if (setjmp(d.err.jump))
        return d.file.readErrno ? Outcome::ReadError : Outcome::LibraryError;

    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = JpegMaxMemory;
    if (d.file.fd >= 0)
        useFileSource(d);
    else
        jpeg_mem_src(&d.cinfo, d.data, d.size);
    jpeg_read_header(&d.cinfo, TRUE);
    // Refused on the header's word, before any memory is spent on the picture.
    const long long pixels = static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height;
    if (pixels > JpegMaxPixels) {
        d.refusal = QStringLiteral("Image of %1 x %2 pixels exceeds the supported %3 megapixels")
                        .arg(d.cinfo.image_width)
                        .arg(d.cinfo.image_height)
                        .arg(JpegMaxPixels / 1'000'000);
        return Outcome::Refused;
    }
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

    const JDIMENSION width = d.cinfo.output_width;
    const JDIMENSION height = d.cinfo.output_height;
    d.wanted = plan(static_cast<int>(width), static_cast<int>(height));
    d.samples.resize(static_cast<size_t>(width) * d.cinfo.output_components);
    if (d.cinfo.out_color_space != JCS_RGB)
        d.rgb.resize(static_cast<size_t>(width) * 3);

    for (const int y : d.wanted) {
        const auto row = static_cast<JDIMENSION>(y);
        if (row < d.cinfo.output_scanline || row >= height)
            continue;
        // Rows that are skipped are not converted; whole blocks of them are not even
        // transformed, only their compressed data is read past.
        if (row > d.cinfo.output_scanline)
            jpeg_skip_scanlines(&d.cinfo, row - d.cinfo.output_scanline);
        const uchar* rgb = readRow(d);
        if (!rgb)
            break;
        sink(y, rgb);
    }
    // The rest is read to its end like any decode, so a picture fails or passes alike
    // whatever rows were wanted. The last row is read, not skipped: a skip to the end
    // would stop reading the file there.
    if (d.cinfo.output_scanline + 1 < height)
        jpeg_skip_scanlines(&d.cinfo, height - 1 - d.cinfo.output_scanline);
    if (d.cinfo.output_scanline < height)
        readRow(d);
    jpeg_finish_decompress(&d.cinfo);
    return Outcome::Done;
}

void run(Decoder& d, const JpegRowPlan& plan, const JpegRowSink& sink)
{
    switch (decode(d, plan, sink)) {
    case Outcome::Done:
        return;
    case Outcome::ReadError:
        throw EInOutError(InOutErrorText(d.file.readErrno));
    case Outcome::Refused:
        throw Exception(d.refusal);
    case Outcome::LibraryError:
        // The library would spill to a backing store, which it does not have.
        if (d.err.pub.msg_code == JERR_NO_BACKING_STORE)
            throw Exception(QStringLiteral("Decoding the image would take more than the %1 MB of memory allowed")
                                .arg(JpegMaxMemory / (1024 * 1024)));
        throw Exception(QString::fromLocal8Bit(d.err.message));
    }
}

void openFile(Decoder& d, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    d.file.fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (d.file.fd < 0)
        RaiseLastOSError();
}

// Every row, into one picture.
void decodeWhole(Decoder& d, QImage& image)
{
    const JpegRowPlan all = [&](int width, int height) {
        image = QImage(width, height, QImage::Format_RGB888);
        if (image.isNull())
            throw Exception(QStringLiteral("Out of memory"));
        std::vector<int> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[static_cast<size_t>(y)] = y;
        return rows;
    };
    const JpegRowSink copy = [&](int y, const uchar* rgb) {
        std::copy_n(rgb, static_cast<size_t>(image.width()) * 3, image.scanLine(y));
    };
    run(d, all, copy);
}

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    Decoder d;
    d.data = reinterpret_cast<const uchar*>(data.constData());
    d.size = static_cast<unsigned long>(data.size());
    QImage image;
    decodeWhole(d, image);
    return image;
}

QImage DecodeJpegFile(const QString& path)
{
    Decoder d;
    openFile(d, path);
    QImage image;
    decodeWhole(d, image);
    return image;
}

void DecodeJpegFileRows(const QString& path, const JpegRowPlan& plan, const JpegRowSink& sink)
{
    Decoder d;
    openFile(d, path);
    run(d, plan, sink);
}
