#include "Unit7.h"

#include "Unit1.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The measuring strings of the three line heights; never drawn.
const QString kTitleMeasure = QStringLiteral("Docasna zmena zpet");
const QString kLineMeasure = QStringLiteral("aAb.");
const QString kColumnMeasure = QStringLiteral("S Height of [0] to rikalo out of bounds...");

// Drawing on the page as the card page wants it: white brush, black 1-pixel rules, opaque
// text cells whose top left corner is the given point.
class PageCanvas {
public:
    PageCanvas(QImage& page, const QFont& face, const QColor& textColor)
        : m_painter(&page), m_face(face), m_textColor(textColor), m_width(page.width())
    {
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }

    void SetFont(int cellHeight, bool bold)
    {
        m_cell = cellHeight;
        m_painter.setFont(PageFont(m_face, cellHeight, bold));
    }
    void SetBold(bool bold) { SetFont(m_cell, bold); }

    // A non-empty string is one full line high, whatever its characters.
    int TextHeight(const QString& s) const { return s.isEmpty() ? 0 : m_cell; }
    int TextWidth(const QString& s) const { return m_painter.fontMetrics().horizontalAdvance(s); }

    void TextOut(int x, int y, const QString& s)
    {
        if (s.isEmpty())
            return;
        const QFontMetrics fm = m_painter.fontMetrics();
        m_painter.fillRect(QRect(x, y, TextWidth(s), m_cell), Qt::white);
        m_painter.setPen(m_textColor);
        // Any room the face leaves in the cell lies above the glyphs, as internal leading does.
        m_painter.drawText(x, y + m_cell - fm.descent(), s);
    }

    // From x = 10 up to, not including, x = W - 10, as a line to a point ends before it.
    void Rule(int y) { m_painter.fillRect(QRect(10, y, m_width - 20, 1), Qt::black); }

    void Picture(const QRect& target, const QImage& picture) { m_painter.drawImage(target, picture); }

private:
    QPainter m_painter;
    QFont m_face;
    QColor m_textColor;
    int m_width;
    int m_cell = 0;
};

} // namespace

QFont PageFont(const QFont& face, int cellHeight, bool bold)
{
    QFont font = face;
    font.setBold(bold);
    // The largest face size whose line fits the cell.
    for (int size = cellHeight; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    return font;
}

void DrawCardPage(QImage& page, const TCardPage& card, const QFont& face, const QColor& textColor)
{
    const int W = page.width();
    const int H = page.height();
    page.fill(Qt::white);
    PageCanvas c(page, face, textColor);

    c.SetFont(16, true);
    c.TextOut(W / 2 - c.TextWidth(card.Title) / 2 - 10, 20, card.Title);
    const int y1 = 20 + c.TextHeight(card.Name) + 10;
    c.Rule(y1);

    c.SetFont(13, true);
    const int y2 = y1 + 10;
    const int columns = qMax(1, card.ColCount);
    const int S = (W - 20) / columns;
    for (int col = 0; col < card.ColCount; ++col)
        c.TextOut(20 + col * S, y2, card.Titles.value(col));
    const int y3 = y2 + c.TextHeight(kTitleMeasure) + 10;
    c.SetBold(false);
    c.Rule(y3);

    const int LH13 = c.TextHeight(kLineMeasure);
    const int top = y3 + 10;
    int maxY = 0;
    // An empty table still shows one row of empty cells.
    const qsizetype rows = qMax<qsizetype>(1, card.Rows.size());
    for (int col = 0; col < card.ColCount; ++col) {
        int yr = top + 5;
        for (qsizetype r = 0; r < rows; ++r) {
            c.TextOut(20 + col * S, yr, card.Rows.value(r).value(col));
            yr += LH13;
        }
        maxY = qMax(maxY, yr);
    }
    const int y4 = card.ColCount * c.TextHeight(kColumnMeasure) + maxY + 10;
    c.Rule(y4);

    const int y5 = y4 + 10;
    for (qsizetype i = 0; i < card.TextLines.size(); ++i)
        c.TextOut(20, y5 + int(i) * LH13, card.TextLines.at(i));
    const int yT = y5 + int(card.TextLines.size()) * LH13;
    const int y6 = yT + 10 + c.TextHeight(card.TextLines.value(0));
    c.Rule(y6);

    const int y7 = y6 + 10;
    if (card.WithPicture)
        c.Picture(QRect(20, y7, 320, 240), card.Picture);

    c.SetFont(10, false);
    c.TextOut(W - c.TextWidth(card.Footer) - 10, H - c.TextHeight(card.Footer) - 10, card.Footer);
}

void GrayscaleBitmap(QImage& bitmap)
{
    if (bitmap.format() != QImage::Format_BGR888)
        bitmap.convertTo(QImage::Format_BGR888);
    const int width = bitmap.width();
    for (int y = 0; y < bitmap.height(); ++y) {
        uchar* p = bitmap.scanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const uchar g = uchar((p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = g;
        }
    }
}

QStringList FieldLines(const QPlainTextEdit* memo, int width)
{
    const QString text = MemoText(memo);
    if (text.isEmpty())
        return {};
    // A twin of the field, laid out at the width but never on the screen.
    QPlainTextEdit field;
    field.setAttribute(Qt::WA_DontShowOnScreen);
    field.setFont(memo->font());
    field.setFrameStyle(memo->frameStyle());
    field.setVerticalScrollBarPolicy(memo->verticalScrollBarPolicy());
    field.setHorizontalScrollBarPolicy(memo->horizontalScrollBarPolicy());
    field.setLineWrapMode(memo->lineWrapMode());
    field.setWordWrapMode(memo->wordWrapMode());
    field.setTabStopDistance(memo->tabStopDistance());
    field.document()->setDocumentMargin(memo->document()->documentMargin());
    field.resize(width, 100);
    field.setPlainText(text);
    field.show();
    QStringList lines;
    QAbstractTextDocumentLayout* layout = field.document()->documentLayout();
    for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        const QTextLayout* l = block.layout();
        const QString paragraph = block.text();
        if (l->lineCount() == 0) {
            lines << paragraph;
            continue;
        }
        for (int i = 0; i < l->lineCount(); ++i) {
            const QTextLine line = l->lineAt(i);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
    }
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

QString PageTitle(const QString& cardName, const QStringList& entries, bool withPosition)
{
    if (!withPosition)
        return cardName;
    const QString entry = cardName + QStringLiteral(".tvn");
    int position = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).compare(entry, Qt::CaseInsensitive) == 0) {
            position = i + 1;
            break;
        }
    }
    return cardName + QStringLiteral(" - ") + QString::number(position);
}
