#pragma once
// Helpers without a window.

#include <QFont>
#include <QImage>
#include <QString>

#include <QStringList>

// Deletes every ordinary file directly in folder: not folders, not hidden files (a name
// that starts with "."), not sockets, pipes or devices. A file that cannot be deleted stays;
// nothing is reported. The working files of the named cards (name + ".tbl", ".txt",
// "1.bmp", in any letter case) go too, also where the name makes them hidden. An empty
// folder name touches nothing.
void ClearTempFolder(const QString& folder, const QStringList& cardNames = {});

// --- font styles ---

// The font style set of the font file: bold, italic, underline, strike-out.
struct TFontStyles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const TFontStyles&) const = default;
};

// Four letters "T"/"F" for bold, italic, underline and strike-out, in this order.
QString FontStyleToText(const TFontStyles& styles);
// A style is set exactly when its position holds an upper-case "T".
TFontStyles TextToFontStyle(const QString& text);
void ApplyFontStyles(QFont& font, const TFontStyles& styles);
TFontStyles FontStylesOf(const QFont& font);

// --- pictures ---

#include <QRect>

class QIODevice;
class QMimeData;

// Where FitPicture draws a W x H picture in the 320 x 240 target; the rectangle may reach
// outside the target (a 5:4 picture is cut at the top and bottom). 0 x 0 throws Exception
// "Floating point division by zero".
QRect FitPictureRect(int W, int H);

// target becomes a white 320 x 240 picture with source stretched into FitPictureRect,
// nearest pixel, no smoothing. On an error target stays as it was.
void FitPicture(const QImage& source, QImage& target);

// A picture read by the platform's image reader from device in the given format (empty: told
// by its content): any size up to JpegMaxPixels, in the memory of the picture itself. A
// larger one is refused on its header's word with TooManyPixelsText; one that cannot be read
// throws Exception "Bitmap image is not valid". Never a null picture.
QImage ReadPicture(QIODevice& device, const QByteArray& format = {});

// The picture that the clipboard's data holds: read from the bytes of the first picture
// format offered that the image reader knows, as ReadPicture does; otherwise the platform's
// own picture. Errors as ReadPicture.
QImage PictureOfMimeData(const QMimeData& data);

// target becomes what FitPicture gives for the decoded JPEG file, without the full picture
// ever being held: only the source rows that the fit takes are decoded into colour. The
// decoder's errors (JpegDecoder.h); on an error target stays as it was. Up to four
// decoders share a large picture; returns how many ran.
int FitJpegFile(const QString& path, QImage& target);
