// The card page: where its rules, texts, picture and footer lie, and the grey conversion.

#include "Unit7.h"

#include <QPlainTextEdit>
#include <QtTest>

namespace {

// The base font for every page drawn here and every width measured, so widths computed by the
// tests match what DrawCardPage renders through PageFont.
const QFont kFace = [] {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}();

// Masking to the low 24 bits ignores the alpha byte, and only pure black passes, so grey
// anti-aliased glyph edges never count as a rule.
bool isBlack(QRgb p)
{
    return (p & 0xFFFFFF) == 0;
}

// Rows that hold a rule: black from x = 10 to W - 11, white just outside.
QList<int> ruleRows(const QImage& page)
{
    QList<int> rows;
    for (int y = 0; y < page.height(); ++y) {
        // A row is a rule only if the pixels at x = 9 and x = W - 10 are not black and every pixel
        // from 10 through W - 11 is black. A line of text fails because of the gaps between its
        // glyphs.
        bool rule = !isBlack(page.pixel(9, y)) && !isBlack(page.pixel(page.width() - 10, y));
        for (int x = 10; rule && x < page.width() - 10; ++x)
            rule = isBlack(page.pixel(x, y));
        if (rule)
            rows << y;
    }
    return rows;
}

bool hasInk(const QImage& page, const QRect& area)
{
    // Clipping first lets callers pass rectangles that run past the page edge, such as QRect(left
    // + w + 1, 20, PageWidth, 16). Grey below 128 counts as ink, so faint anti-aliasing does not.
    const QRect r = area.intersected(page.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                return true;
    return false;
}

bool allWhite(const QImage& page, int row)
{
    // Each pixel must be exactly white, so even a single faint anti-aliased pixel makes the row
    // fail.
    for (int x = 0; x < page.width(); ++x)
        if ((page.pixel(x, row) & 0xFFFFFF) != 0xFFFFFF)
            return false;
    return true;
}

bool sameArea(const QImage& a, const QImage& b, const QRect& area)
{
    // Nothing is clipped here, so the area must lie inside both images.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

QImage draw(const TCardPage& card)
{
    QImage page(PageWidth, PageHeight, QImage::Format_RGB32);
    // The red fill shows whether DrawCardPage paints every pixel. pageIsFilledWhite then expects
    // white in the corners.
    page.fill(Qt::red);  // whatever was there before is painted over
    DrawCardPage(page, card, kFace, Qt::black);
    return page;
}

// Builds a card with two column titles and `rows` key/value rows. Callers overwrite its fields as
// each case needs.
TCardPage card(int rows, const QStringList& text)
{
    TCardPage c;
    c.Name = c.Title = QStringLiteral("Karta");
    c.Titles = QStringList{QStringLiteral("Název"), QStringLiteral("Hodnota")};
    for (int i = 0; i < rows; ++i)
        c.Rows << QStringList{QStringLiteral("klíč %1").arg(i), QStringLiteral("hodnota %1").arg(i)};
    c.TextLines = text;
    c.Footer = QStringLiteral("www.gorvalis.cz");
    return c;
}

// The cell is the pixel height passed to PageFont: 16 for the bold title, 13 for the table and
// text, and 10 for the footer, as in textInkStaysInItsCell_data.
int textWidth(const QString& s, int cell, bool bold)
{
    return QFontMetrics(PageFont(kFace, cell, bold)).horizontalAdvance(s);
}

}  // namespace

class TstPage : public QObject {
    Q_OBJECT
private slots:
    void fontCellHeights();
    void textInkStaysInItsCell_data();
    void textInkStaysInItsCell();
    void rulePositions_data();
    void rulePositions();
    void pageIsFilledWhite();
    void longTableAndTextAreCutAndFooterCoversThem();
    void wideCellIsCoveredByNextColumn();
    void titleCentredAndClipped();
    void onlyOneTitlePerColumn();
    void pictureStretchedOnlyWhenAsked();
    void greyConversion();
    void titleWithPosition_data();
    void titleWithPosition();
    void fieldLines();
};

void TstPage::fontCellHeights()
{
    // These heights are the title, table/text and footer cells used in the rest of the tests.
    for (int cell : {16, 13, 10})
        for (bool bold : {false, true}) {
            const QFontMetrics fm(PageFont(kFace, cell, bold));
            QVERIFY(fm.height() <= cell);
            // The bounding box of every code-page character, accents and descenders included, must
            // fit the cell, or ink would leak into the neighbouring rows.
            QVERIFY(fm.boundingRect(CodePageCharacters()).height() <= cell);
        }
}

void TstPage::textInkStaysInItsCell_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("cell");
    // Tops follow the rule positions: title at 20; column title at 56 = 46 + 10; cell at 94 = 79 +
    // 10 + 5; text at 153 = 143 + 10, with an empty table taking one row; footer at PageHeight -
    // 20.
    QTest::newRow("title") << "title" << 20 << 16;
    QTest::newRow("column title") << "column title" << 56 << 13;
    QTest::newRow("cell") << "cell" << 94 << 13;
    QTest::newRow("text") << "text" << 153 << 13;
    QTest::newRow("footer") << "footer" << PageHeight - 20 << 10;
}

// Text is drawn at its cell's top left: no accent above the cell, no tail below it.
void TstPage::textInkStaysInItsCell()
{
    QFETCH(QString, part);
    QFETCH(int, top);
    QFETCH(int, cell);
    const QString all = CodePageCharacters();
    // Pieces narrow enough for the page, each drawn on a page of its own.
    for (qsizetype at = 0; at < all.size(); at += 24) {
        const QString text = all.mid(at, 24);
        TCardPage c;
        if (part == "title")
            c.Title = text;
        else if (part == "column title")
            c.Titles = QStringList{text};
        else if (part == "cell")
            c.Rows = {{text}};
        else if (part == "text")
            c.TextLines = QStringList{text};
        else
            c.Footer = text;
        // With a name set, the first rule stays at 46 whichever part is filled, so the tops in the
        // data hold.
        c.Name = QStringLiteral("Karta");
        const QImage page = draw(c);
        bool drawn = false;
        // Ink somewhere in the cell's rows proves the piece was drawn at all.
        for (int row = top; row < top + cell; ++row)
            drawn |= !allWhite(page, row);
        QVERIFY2(drawn, qPrintable(text));
        // The whole row just above and just below the cell must be white. These rows fall between
        // the rules, so only stray glyph ink could mark them.
        QVERIFY2(allWhite(page, top - 1), qPrintable(text));
        QVERIFY2(allWhite(page, top + cell), qPrintable(text));
    }
}

void TstPage::rulePositions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QList<int>>("rules");
    // y1 = 20 + 16 + 10; y3 = y1 + 10 + 13 + 10; y4 = y3 + 10 + 5 + rows x 13 + 2 x 13 + 10
    // (an empty table takes one row);
    // y6 = y4 + 10 + lines x 13 + 10 + (13 for a first line that is not empty).
    QTest::newRow("empty table, empty text") << "Karta" << 0 << QStringList() << QList<int>{46, 79, 143, 163};
    // Three rows: y4 = 79 + 10 + 5 + 39 + 26 + 10 = 169. Two lines with a non-empty first line: y6
    // = 169 + 10 + 26 + 10 + 13 = 228.
    QTest::newRow("three rows, two lines") << "Karta" << 3 << QStringList{"a", "b"} << QList<int>{46, 79, 169, 228};
    // One row gives y4 = 143. The empty first line adds no extra 13, so y6 = 143 + 10 + 26 + 10 =
    // 189.
    QTest::newRow("first line empty") << "Karta" << 1 << QStringList{"", "b"} << QList<int>{46, 79, 143, 189};
    // A single empty line still counts as one line: y6 = 143 + 10 + 13 + 10 = 176.
    QTest::newRow("one empty line") << "Karta" << 1 << QStringList{""} << QList<int>{46, 79, 143, 176};
    // The first rule follows the height of the name, which is nothing for no name.
    QTest::newRow("no name") << "" << 1 << QStringList() << QList<int>{30, 63, 127, 147};
}

void TstPage::rulePositions()
{
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(QStringList, text);
    QFETCH(QList<int>, rules);
    TCardPage c = card(rows, text);
    // Name and Title are set together, so the "no name" case also has an empty title.
    c.Name = c.Title = name;
    QCOMPARE(ruleRows(draw(c)), rules);
}

void TstPage::pageIsFilledWhite()
{
    // A default card has no rows, no text and no footer, so its rules are those of the "no name"
    // case.
    TCardPage c;
    const QImage page = draw(c);
    QCOMPARE(page.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(page.pixel(PageWidth - 1, PageHeight - 1), qRgb(255, 255, 255));
    // No name, no titles, no text: nothing but the rules.
    QCOMPARE(ruleRows(page), (QList<int>{30, 63, 127, 147}));
    // Nothing dark lies below the last rule, so an empty card draws no footer and no picture.
    QVERIFY(!hasInk(page, QRect(0, 148, PageWidth, PageHeight - 148)));
}

void TstPage::longTableAndTextAreCutAndFooterCoversThem()
{
    // Ninety M's are wider than any column or the page. Seventy rows and sixty lines run past the
    // page bottom.
    const QString wide(90, u'M');
    TCardPage c = card(70, QStringList(60, wide));
    for (QStringList& row : c.Rows)
        row = QStringList{wide, wide};
    const QImage page = draw(c);
    // Only the two upper rules appear, because the table and text push the later rules off the
    // page.
    QCOMPARE(ruleRows(page), (QList<int>{46, 79}));
    // Ink just above the bottom edge shows that table and text are drawn down to the end of the
    // page.
    QVERIFY(hasInk(page, QRect(20, PageHeight - 12, 300, 12)));

    TCardPage footerOnly;
    footerOnly.Footer = c.Footer;
    const QImage bare = draw(footerOnly);
    // The footer cell is right-aligned 10 pixels from the edge, 10 pixels high and as wide as the
    // footer text. Matching the footer-only page there proves the footer paints its whole cell
    // over what lies beneath.
    const int w = textWidth(c.Footer, 10, false);
    const QRect cell(PageWidth - w - 10, PageHeight - 20, w, 10);
    QVERIFY(sameArea(page, bare, cell));
    QVERIFY(hasInk(bare, cell));
    // Right of the cell the table's text still shows.
    QVERIFY(hasInk(page, QRect(PageWidth - 10, PageHeight - 20, 10, 10)));
}

void TstPage::wideCellIsCoveredByNextColumn()
{
    TCardPage wide = card(1, {});
    // The first cell is far wider than its column; the second column starts at x = 20 + 252 = 272.
    wide.Rows = {{QString(60, u'M'), QStringLiteral("ab")}};
    TCardPage narrow = wide;
    narrow.Rows = {{QStringLiteral("x"), QStringLiteral("ab")}};
    const QImage a = draw(wide), b = draw(narrow);
    const int top = 79 + 10 + 5;
    const QRect second(20 + 252, top, textWidth(QStringLiteral("ab"), 13, false), 13);
    // Identical pixels in the second cell's text box mean that cell covers whatever the first cell
    // spilled into it.
    QVERIFY(sameArea(a, b, second));
    // Two pixels past the second cell's text, the spill from the wide cell still shows, while the
    // narrow page is blank there. Only the neighbour's text box covers the overflow.
    QVERIFY(hasInk(a, QRect(second.right() + 2, top, 30, 13)));
    QVERIFY(!hasInk(b, QRect(second.right() + 2, top, 30, 13)));
}

void TstPage::titleCentredAndClipped()
{
    TCardPage c;
    c.Name = c.Title = QStringLiteral("Titulek");
    const QImage page = draw(c);
    const int w = textWidth(c.Title, 16, true);
    // The title is centred less 10 pixels. For example, with w = 60, left = PageWidth / 2 - 40.
    const int left = PageWidth / 2 - w / 2 - 10;
    QVERIFY(hasInk(page, QRect(left, 20, w, 16)));
    QVERIFY(!hasInk(page, QRect(0, 20, left, 16)));
    QVERIFY(!hasInk(page, QRect(left + w + 1, 20, PageWidth, 16)));

    // Eighty W's overflow the page. Ink at both edges shows the text stays centred and clipped
    // rather than shifted. The first rule at 46 shows the height does not change.
    c.Name = c.Title = QString(80, u'W');
    const QImage wide = draw(c);
    QVERIFY(hasInk(wide, QRect(0, 20, 3, 16)));
    QVERIFY(hasInk(wide, QRect(PageWidth - 3, 20, 3, 16)));
    QCOMPARE(ruleRows(wide).value(0), 46);
}

void TstPage::onlyOneTitlePerColumn()
{
    // Two rows of two cells give two columns. A third title leaves the page pixel for pixel the
    // same, so surplus titles are dropped.
    TCardPage two = card(2, {});
    TCardPage three = two;
    three.Titles << QStringLiteral("WWWWWW");
    QCOMPARE(draw(three), draw(two));
    // A column without a title shows none.
    TCardPage one = two;
    one.Titles = QStringList{QStringLiteral("Název")};
    // x = 272 is where the second column starts, and y = 56 is the column-title row.
    QVERIFY(!hasInk(draw(one), QRect(272, 56, 250, 13)));
    QVERIFY(hasInk(draw(two), QRect(272, 56, 250, 13)));
}

void TstPage::pictureStretchedOnlyWhenAsked()
{
    TCardPage c = card(0, {});
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    c.Picture = picture;
    // card(0, {}) puts the last rule at 163, so the picture box starts 10 pixels below it, at x =
    // 20.
    const int y7 = 163 + 10;
    // Having a picture is not enough; nothing is drawn until WithPicture is set.
    QVERIFY(!hasInk(draw(c), QRect(20, y7, 320, 240)));
    c.WithPicture = true;
    const QImage page = draw(c);
    // The 32 x 24 picture fills all of 20..339 by y7..y7 + 239, so it is stretched tenfold in each
    // direction to 320 x 240.
    for (QPoint p : {QPoint(20, y7), QPoint(339, y7 + 239), QPoint(180, y7 + 120)})
        QCOMPARE(page.pixel(p), qRgb(0, 0, 255));
    // Each point lies one pixel outside an edge of the picture box.
    for (QPoint p : {QPoint(19, y7), QPoint(340, y7 + 100), QPoint(100, y7 + 240)})
        QCOMPARE(page.pixel(p), qRgb(255, 255, 255));
}

void TstPage::greyConversion()
{
    QImage image(3, 2, QImage::Format_RGB32);
    const QList<QRgb> colours{qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                              qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(10, 20, 31)};
    // Pixels are filled row by row: i % 3 is the column and i / 3 is the row.
    for (int i = 0; i < colours.size(); ++i)
        image.setPixel(i % 3, i / 3, colours.at(i));
    GrayscaleBitmap(image);
    // The image is converted in place to BGR888, keeping its size.
    QCOMPARE(image.format(), QImage::Format_BGR888);
    QCOMPARE(image.size(), QSize(3, 2));
    // The channels are averaged with equal weights and rounded down. Pure red, green and blue each
    // give 255 / 3 = 85. (10 + 20 + 31) / 3 = 20.33 gives 20.
    const QList<int> grey{85, 85, 85, 255, 0, 20};
    for (int i = 0; i < grey.size(); ++i)
        QCOMPARE(image.pixel(i % 3, i / 3), qRgb(grey.at(i), grey.at(i), grey.at(i)));
}

void TstPage::titleWithPosition_data()
{
    QTest::addColumn<bool>("withPosition");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << false << "Beta";
    QTest::newRow("position") << true << "Beta - 2";
}

void TstPage::titleWithPosition()
{
    QFETCH(bool, withPosition);
    QFETCH(QString, title);
    // Matching ignores case: BETA.TVN at index 1 gives "Beta - 2", so counting starts at 1.
    // beta.tvn.tvn does not match, and no match at all gives 0.
    const QStringList entries{"alfa.tvn", "BETA.TVN", "beta.tvn.tvn"};
    QCOMPARE(PageTitle(QStringLiteral("Beta"), entries, withPosition), title);
    QCOMPARE(PageTitle(QStringLiteral("Gama"), entries, true), QStringLiteral("Gama - 0"));
    QCOMPARE(PageTitle(QStringLiteral("Beta"), {}, true), QStringLiteral("Beta - 0"));
}

void TstPage::fieldLines()
{
    QPlainTextEdit memo;
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The field is only 254 pixels wide and never shown, while FieldLines is asked for lines of up
    // to 625 pixels.
    memo.resize(254, 240);
    const QString paragraph = QStringLiteral("slovo ").repeated(60).trimmed();
    memo.setPlainText(QStringLiteral("\nprvní\n") + paragraph + QStringLiteral("\n"));
    const QStringList lines = FieldLines(&memo, 625);
    QVERIFY(lines.size() > 3);
    QCOMPARE(lines.mid(0, 2), (QStringList{"", "první"}));
    // Joining the wrapped lines with nothing between them restores the paragraph, so each break
    // keeps its space on one of the two lines. The text's final newline adds no empty line.
    QCOMPARE(lines.mid(2).join(QString()), paragraph);
    const QFontMetrics fm(memo.font());
    for (const QString& line : lines)
        QVERIFY(fm.horizontalAdvance(line.trimmed()) < 625);
    // Adding the next word to the first wrapped line would pass 585 pixels, so lines are filled
    // close to 625 rather than wrapped at the field's own width.
    QVERIFY(fm.horizontalAdvance(lines.at(2) + QStringLiteral(" slovo")) > 625 - 40);
    // The visible field is left as it was.
    QCOMPARE(memo.width(), 254);
    QVERIFY(!memo.isVisible());

    memo.setPlainText(QString());
    // An empty field gives no lines at all. In "a\n\n" only the second newline yields an empty
    // line.
    QCOMPARE(FieldLines(&memo, 625), QStringList());
    memo.setPlainText(QStringLiteral("a\n\n"));
    QCOMPARE(FieldLines(&memo, 625), (QStringList{"a", ""}));
}

QTEST_MAIN(TstPage)
#include "tst_page.moc"
