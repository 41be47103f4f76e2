#pragma once
// The print dialog: the card page, its preview, and the printout of the card list.

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QPlainTextEdit;

// The page, 525 x 742 pixels: 2.5 times the preview, an A4 sheet's proportions.
inline constexpr int PageWidth = 525;
inline constexpr int PageHeight = 742;

// What one card page shows, as read from the main window at the moment of drawing.
struct TCardPage {
    QString Name;              // the card's name; its height places the first rule
    QString Title;             // drawn centred at the top
    int ColCount = 2;          // columns of the table
    QStringList Titles;        // column titles as the table holds them
    QList<QStringList> Rows;   // cells of the data rows, column by column
    QStringList TextLines;     // the text, broken as its field breaks it
    bool WithPicture = false;
    QImage Picture;
    QString Footer;
};

// The page's font in the given face: a text line (its cell) of the given height in pixels.
QFont PageFont(const QFont& face, int cellHeight, bool bold);
// Draws the whole page over what the bitmap held; only height and style of the face change.
void DrawCardPage(QImage& page, const TCardPage& card, const QFont& face, const QColor& textColor);
// Turns the bitmap to 24 bits per pixel and every pixel to grey (b + g + r) / 3.
void GrayscaleBitmap(QImage& bitmap);
// The lines into which the text field breaks its text at the given width, in its own font,
// without touching the field. A line break at the very end adds no line.
QStringList FieldLines(const QPlainTextEdit* memo, int width);
// The title: the name, with " - " and its 1-based place among the card files when asked
// (0 when no entry is name + ".tvn", compared without regard to case).
QString PageTitle(const QString& cardName, const QStringList& entries, bool withPosition);
