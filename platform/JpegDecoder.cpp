#include "JpegDecoder.h"

#include "Parallel.h"
#include "VclErrors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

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

// Reads the file in pieces as the library asks, at its own offset, so that several
// decoders can share one descriptor; a read error leaves through the error manager's jump
// with its errno kept.
struct FileSource {
    jpeg_source_mgr pub;  // first, so that cinfo->src points at the whole
    int fd = -1;          // not owned
    off_t offset = 0;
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
    bool multipleScans = false;
    std::vector<JSAMPLE> samples;  // one row as the library gives it
    std::vector<uchar> rgb;        // the same row as RGB, unless it is RGB already
    QString refusal;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    // Safe on a struct that was never created: it only frees what the memory manager holds.
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

// The descriptor that every decoder of one file reads, so that all of them see the same
// file even if the path is given to another meanwhile.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            RaiseLastOSError();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd); }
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
        n = ::pread(src->fd, src->buffer.data(), src->buffer.size(), src->offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        src->readErrno = errno;
        std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
    }
    src->offset += n;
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

Outcome failure(const Decoder& d)
{
    return d.file.readErrno ? Outcome::ReadError : Outcome::LibraryError;
}

// The header read and the decompression started. Only the first decoder of a file checks
// the header; the others read the same bytes.
Outcome start(Decoder& d, bool checkHeader)
{
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    d.err.pub.output_message = outputMessage;
    if (setjmp(d.err.jump))
        return failure(d);

    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = JpegMaxMemory;
    if (d.file.fd >= 0)
        useFileSource(d);
    else
        jpeg_mem_src(&d.cinfo, d.data, d.size);
    jpeg_read_header(&d.cinfo, TRUE);
    // Refused on the header's word, before any memory is spent on the picture.
    const long long pixels = static_cast<long long>(d.cinfo.image_width) * d.cinfo.image_height;
    if (checkHeader && pixels > JpegMaxPixels) {
        d.refusal = TooManyPixelsText(d.cinfo.image_width, d.cinfo.image_height);
        return Outcome::Refused;
    }
    d.multipleScans = jpeg_has_multiple_scans(&d.cinfo);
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
    d.samples.resize(static_cast<size_t>(d.cinfo.output_width) * d.cinfo.output_components);
    if (d.cinfo.out_color_space != JCS_RGB)
        d.rgb.resize(static_cast<size_t>(d.cinfo.output_width) * 3);
    return Outcome::Done;
}

// Hands over the wanted rows from first to last; toEnd reads the rest of the picture and
// finishes it.
Outcome readRows(Decoder& d, const int* first, const int* last, bool toEnd, const JpegRowSink& sink)
{
    if (setjmp(d.err.jump))
        return failure(d);
    const JDIMENSION height = d.cinfo.output_height;
    for (const int* y = first; y != last; ++y) {
        const auto row = static_cast<JDIMENSION>(*y);
        if (row < d.cinfo.output_scanline || row >= height)
            continue;
        // Rows that are skipped are not converted; whole blocks of them are not even
        // transformed, only their compressed data is read past.
        if (row > d.cinfo.output_scanline)
            jpeg_skip_scanlines(&d.cinfo, row - d.cinfo.output_scanline);
        const uchar* rgb = readRow(d);
        if (!rgb)
            break;
        sink(*y, rgb);
    }
    if (!toEnd)
        return Outcome::Done;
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

void raiseOn(const Decoder& d, Outcome outcome)
{
    switch (outcome) {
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

// Below this a picture decodes fast enough on its own.
constexpr long long SplitPixels = 1'000'000;

// The wanted rows cut into bands, one decoder each, as [first, last) indices; bands without
// rows are left out. A later band's decoder first skips every row before it, which costs
// about 0.6 of decoding a row, so the bands shrink down the picture and all end about
// together.
std::vector<std::pair<size_t, size_t>> splitRows(const std::vector<int>& wanted, int height, int decoders)
{
    constexpr double skipShare = 0.6;
    std::vector<double> ends(static_cast<size_t>(decoders));
    double end = 0;
    for (double& e : ends)
        e = end = end * (1 - skipShare) + 1;
    std::vector<std::pair<size_t, size_t>> bands;
    size_t from = 0;
    for (int i = 0; i < decoders; ++i) {
        size_t to = wanted.size();
        if (i + 1 < decoders) {
            const int limit = static_cast<int>(ends[static_cast<size_t>(i)] / end * height);
            const auto begin = wanted.begin() + static_cast<std::ptrdiff_t>(from);
            to = static_cast<size_t>(std::lower_bound(begin, wanted.end(), limit) - wanted.begin());
        }
        if (to > from)
            bands.emplace_back(from, to);
        from = to;
    }
    return bands;
}

int decodeRows(Decoder& head, const JpegRowPlan& plan, const JpegRowSink& sink, int maxDecoders)
{
    raiseOn(head, start(head, true));
    const JDIMENSION width = head.cinfo.output_width;
    const JDIMENSION height = head.cinfo.output_height;
    const J_COLOR_SPACE space = head.cinfo.out_color_space;
    const std::vector<int> wanted = plan(static_cast<int>(width), static_cast<int>(height));
    std::vector<std::pair<size_t, size_t>> bands;
    // All of a picture of several scans is in memory once started; a second decoder would
    // only hold it twice.
    if (maxDecoders > 1 && !head.multipleScans && static_cast<long long>(width) * height >= SplitPixels)
        bands = splitRows(wanted, static_cast<int>(height), maxDecoders);
    if (bands.size() < 2) {
        raiseOn(head, readRows(head, wanted.data(), wanted.data() + wanted.size(), true, sink));
        return 1;
    }

    // Each band's own decoder and error; the first band's decoder is the one started.
    struct Band {
        std::unique_ptr<Decoder> own;
        std::exception_ptr error;
    };
    std::vector<Band> results(bands.size());
    const auto decodeBand = [&](size_t i) {
        try {
            Decoder* d = &head;
            if (i > 0) {
                results[i].own = std::make_unique<Decoder>();
                d = results[i].own.get();
                d->file.fd = head.file.fd;
                raiseOn(*d, start(*d, false));
                // Only a file rewritten meanwhile reads otherwise; its rows would not fit.
                if (d->cinfo.output_width != width || d->cinfo.output_height != height
                    || d->cinfo.out_color_space != space)
                    throw Exception(QStringLiteral("The picture file changed while it was read"));
            }
            const int* rows = wanted.data();
            const bool last = i + 1 == bands.size();
            raiseOn(*d, readRows(*d, rows + bands[i].first, rows + bands[i].second, last, sink));
        } catch (...) {
            results[i].error = std::current_exception();
        }
    };
    // A band that has no thread of its own is decoded here after the first.
    TJobs workers;
    for (size_t i = 1; i < bands.size(); ++i)
        workers.Start([&decodeBand, i] { decodeBand(i); });
    decodeBand(0);
    workers.Wait();
    // The first band that failed is the one a single decoder would have met first.
    for (const Band& b : results) {
        if (b.error)
            std::rethrow_exception(b.error);
    }
    return static_cast<int>(bands.size());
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
    decodeRows(d, all, copy, 1);
}

}  // namespace

QString TooManyPixelsText(long long width, long long height)
{
    return QStringLiteral("Image of %1 x %2 pixels exceeds the supported %3 megapixels")
        .arg(width)
        .arg(height)
        .arg(JpegMaxPixels / 1'000'000);
}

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
    const OpenFile file(path);
    Decoder d;
    d.file.fd = file.fd;
    QImage image;
    decodeWhole(d, image);
    return image;
}

int DecodeJpegFileRows(const QString& path, const JpegRowPlan& plan, const JpegRowSink& sink, int maxDecoders)
{
    const OpenFile file(path);
    Decoder d;
    d.file.fd = file.fd;
    return decodeRows(d, plan, sink, maxDecoders);
}
