#pragma once
// JPEG decoding over libjpeg, with the library's default settings. Errors of the library
// come back as Exception with the library's own text; its warnings (corrupt but readable
// data) do not fail. Greyscale and CMYK/YCCK pictures come out as RGB colour, like every
// other.
//
// A picture is refused before anything is decoded when its header declares more than
// JpegMaxPixels, and the library may use at most JpegMaxMemory of working memory (a
// progressive picture keeps all its coefficients there); both fail with Exception.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

inline constexpr long long JpegMaxPixels = 200'000'000;
inline constexpr long JpegMaxMemory = 1024L * 1024 * 1024;

// The refusal of a picture over JpegMaxPixels, for pictures of every format.
QString TooManyPixelsText(long long width, long long height);

// Format_RGB888, width x height of the frame.
QImage DecodeJpeg(const QByteArray& data);

// A file that cannot be read throws EInOutError.
QImage DecodeJpegFile(const QString& path);

// The rows of the picture that are wanted, given its width and height: ascending, each
// once, inside the picture.
using JpegRowPlan = std::function<std::vector<int>(int width, int height)>;
// One wanted row: its number and width x 3 bytes of RGB, valid only during the call.
using JpegRowSink = std::function<void(int y, const uchar* rgb)>;

// Reads the file as it decodes and hands over only the wanted rows, each the same as the
// full decode's; the rows between them are skipped, and neither the file nor the picture
// is held whole. Errors as DecodeJpegFile.
//
// Up to maxDecoders decoders may run at once, each on its own thread and its own band of
// the wanted rows; only a picture of one scan and at least a million pixels is split so.
// The sink is then called from several threads at once, each time for a different row, in
// ascending order within a band; the plan is called once, on the calling thread, before
// any other thread starts. On errors in several bands the first band's is thrown, as a
// single decoder would have met it first. Returns how many decoders ran.
int DecodeJpegFileRows(const QString& path, const JpegRowPlan& plan, const JpegRowSink& sink, int maxDecoders = 1);
