/*
 * Renders the open card as a page image, previews it in the print dialog and prints it, or prints
 * the card list as text. currentCardPage gathers the card from the main window into a TCardPage,
 * and DrawCardPage lays it out on the shared PageBitmap through PageCanvas. GrayscaleBitmap can
 * then grey the page, and Vykresli scales the result into the preview. The globals PicPrint and
 * GrayPrint keep the picture and grey options between redraws, and PrintMode chooses between the
 * card page and the list.
 */
#include "Unit7.h"

#include "Application.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "Printer.h"
#include "Shell.h"
#include "Unit1.h"
#include "WebSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QWindow>

// Created in FormCreate after a printer is found; each redraw paints into it and printing sends
// it.
QImage* PageBitmap = nullptr;
bool PicPrint = false;
bool GrayPrint = false;
TPrintForm* PrintForm = nullptr;

namespace {

// The PrintMode value that selects printing the card list instead of the open card.
const QString kListMode = QStringLiteral("SEZNAM");

// The measuring strings of the three line heights; never drawn.
const QString kTitleMeasure = QStringLiteral("Docasna zmena zpet");
const QString kLineMeasure = QStringLiteral("aAb.");
const QString kColumnMeasure = QStringLiteral("S Height of [0] to rikalo out of bounds...");

// Where the baseline lies below the top of a text cell of that height.
int baselineInCell(const QFontMetrics& metrics, int cellHeight)
{
    // The deepest tail ends on the cell's last row; the room above is the internal leading.
    const int below = qMax(metrics.descent(), metrics.boundingRect(CodePageCharacters()).bottom() + 1);
    // With a 16-pixel cell, a descent of 3 and the lowest glyph row 3 below the baseline, below is
    // 4. The baseline then lies 12 rows down, and the deepest pixel falls on row 15, the cell's
    // last.
    return cellHeight - below;
}

// Drawing on the page as the card page wants it: white brush, black 1-pixel rules, opaque
// text cells whose top left corner is the given point.
class PageCanvas {
public:
    // Paints straight onto page; the painter ends when the canvas goes out of scope.
    PageCanvas(QImage& page, const QFont& face, const QColor& textColor)
        : m_painter(&page), m_face(face), m_textColor(textColor), m_width(page.width())
    {
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }

    // TextHeight and TextOut use this cell height and the fitted font until the next SetFont.
    void SetFont(int cellHeight, bool bold)
    {
        m_cell = cellHeight;
        m_painter.setFont(PageFont(m_face, cellHeight, bold));
        m_baseline = baselineInCell(m_painter.fontMetrics(), cellHeight);
    }
    // Keeps the cell height and changes only the weight.
    void SetBold(bool bold) { SetFont(m_cell, bold); }

    // A non-empty string is one full line high, whatever its characters.
    int TextHeight(const QString& s) const { return s.isEmpty() ? 0 : m_cell; }
    int TextWidth(const QString& s) const { return m_painter.fontMetrics().horizontalAdvance(s); }

    void TextOut(int x, int y, const QString& s)
    {
        if (s.isEmpty())
            return;
        m_painter.fillRect(QRect(x, y, TextWidth(s), m_cell), Qt::white);
        m_painter.setPen(m_textColor);
        // Text is drawn at its baseline, so adding m_baseline puts the cell's top at y.
        m_painter.drawText(x, y + m_baseline, s);
    }

    // From x = 10 up to, not including, x = W - 10, as a line to a point ends before it.
    void Rule(int y) { m_painter.fillRect(QRect(10, y, m_width - 20, 1), Qt::black); }

    void Picture(const QRect& target, const QImage& picture) { m_painter.drawImage(target, picture); }

private:
    QPainter m_painter;
    QFont m_face;
    QColor m_textColor;
    int m_width;
    // Zero until the first SetFont; drawOnPage sets a font before any text.
    int m_cell = 0;
    int m_baseline = 0;
};

}  // namespace

// Built once on first call: the bytes 0x20 to 0xFF are decoded as code page 1250, keeping each
// character that prints and did not decode to the replacement character.
const QString& CodePageCharacters()
{
    static const QString characters = [] {
        QByteArray bytes;
        for (int b = 0x20; b < 0x100; ++b)
            bytes += char(b);
        QString printable;
        for (const QChar c : FromCp1250(bytes))
            if (c.isPrint() && c != QChar::ReplacementCharacter)
                printable += c;
        return printable;
    }();
    return characters;
}

// Tries pixel sizes from the cell height down to 2 and keeps the first that fits; if none fits,
// the loop ends leaving size 2. For a 13-pixel cell it tries 13 first, then 12, and so on.
QFont PageFont(const QFont& face, int cellHeight, bool bold)
{
    QFont font = face;
    font.setBold(bold);
    // The largest face size whose line and whose glyphs, accents of capitals included, fit
    // the cell: a face's accents may rise above its ascent.
    for (int size = cellHeight; size > 1; --size) {
        font.setPixelSize(size);
        const QFontMetrics fm(font);
        if (fm.height() <= cellHeight
            && baselineInCell(fm, cellHeight) + fm.boundingRect(CodePageCharacters()).top() >= 0)
            break;
    }
    return font;
}

namespace {
// Lays the page out top to bottom. Each band's y follows from the one above, and the bands are
// kept apart by gaps of 10.
void drawOnPage(QImage& page, const TCardPage& card, const QFont& face, const QColor& textColor)
{
    const int W = page.width();
    const int H = page.height();
    page.fill(Qt::white);
    PageCanvas c(page, face, textColor);

    // Title band: bold 16-pixel cells, with the title centred on the page and shifted 10 to the
    // left.
    c.SetFont(16, true);
    c.TextOut(W / 2 - c.TextWidth(card.Title) / 2 - 10, 20, card.Title);
    // With a non-empty card name the first rule lies at 20 + 16 + 10 = 46; with an empty one it
    // lies at 30.
    const int y1 = 20 + c.TextHeight(card.Name) + 10;
    c.Rule(y1);

    c.SetFont(13, true);
    const int y2 = y1 + 10;
    // S divides the page width less 20 among the columns; qMax keeps the divisor at least 1 when
    // the table has none. On an 800-wide page with 2 columns, S = 390.
    const int columns = qMax(1, card.ColCount);
    const int S = (W - 20) / columns;
    for (int col = 0; col < card.ColCount; ++col)
        c.TextOut(20 + col * S, y2, card.Titles.value(col));
    // Measured on a fixed string, so the heading rule sits 13 + 10 below the headings whether or
    // not titles are set: from y2 = 56, y3 = 79.
    const int y3 = y2 + c.TextHeight(kTitleMeasure) + 10;
    c.SetBold(false);
    c.Rule(y3);

    // Row pitch, 13 pixels, the cell height set above.
    const int LH13 = c.TextHeight(kLineMeasure);
    const int top = y3 + 10;
    int maxY = 0;
    // An empty table still shows one row of empty cells.
    const qsizetype rows = qMax<qsizetype>(1, card.Rows.size());
    // Each column is drawn from the top with the same number of rows, and maxY is where they end.
    // With 3 rows from top 89, yr starts at 94 and ends at 133.
    for (int col = 0; col < card.ColCount; ++col) {
        int yr = top + 5;
        for (qsizetype r = 0; r < rows; ++r) {
            c.TextOut(20 + col * S, yr, card.Rows.value(r).value(col));
            yr += LH13;
        }
        maxY = qMax(maxY, yr);
    }
    // With 2 columns and maxY 133, the rule lies at 2 × 13 + 133 + 10 = 169.
    const int y4 = card.ColCount * c.TextHeight(kColumnMeasure) + maxY + 10;
    c.Rule(y4);

    const int y5 = y4 + 10;
    for (qsizetype i = 0; i < card.TextLines.size(); ++i)
        c.TextOut(20, y5 + int(i) * LH13, card.TextLines.at(i));
    const int yT = y5 + int(card.TextLines.size()) * LH13;
    // The text lines follow at 13 apart. The rule then drops 10, plus one more line when there is
    // text: 3 lines from y5 = 179 give yT = 218 and y6 = 241.
    const int y6 = yT + 10 + c.TextHeight(card.TextLines.value(0));
    c.Rule(y6);

    const int y7 = y6 + 10;
    if (card.WithPicture)
        c.Picture(QRect(20, y7, 320, 240), card.Picture);

    c.SetFont(10, false);
    // Footer in 10-pixel regular type, placed 10 in from the right edge and 10 above the bottom.
    c.TextOut(W - c.TextWidth(card.Footer) - 10, H - c.TextHeight(card.Footer) - 10, card.Footer);
}
}  // namespace

void DrawCardPage(QImage& target, const TCardPage& card, const QFont& face, const QColor& textColor)
{
    // Drawn in the painter's own format, then taken into the page's (24 bits after a grey
    // conversion; the painter is not at home on that one).
    const bool ownFormat = target.format() == QImage::Format_RGB32;
    QImage scratch;
    if (!ownFormat)
        scratch = QImage(target.size(), QImage::Format_RGB32);
    QImage& page = ownFormat ? target : scratch;
    drawOnPage(page, card, face, textColor);
    if (!ownFormat)
        target = scratch.convertToFormat(target.format());
}

void GrayscaleBitmap(QImage& bitmap)
{
    // Converted in place to three bytes per pixel, which the loop walks.
    if (bitmap.format() != QImage::Format_BGR888)
        bitmap.convertTo(QImage::Format_BGR888);
    const int width = bitmap.width();
    for (int y = 0; y < bitmap.height(); ++y) {
        uchar* p = bitmap.scanLine(y);
        for (int x = 0; x < width; ++x, p += 3) {
            // Each pixel becomes the truncated mean of its three bytes: (30, 61, 90) gives 181 / 3
            // = 60.
            const uchar g = uchar((p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = g;
        }
    }
}

// Splits the field's text into the lines it would show at the given width, by laying out a hidden
// copy with the same font, frame, wrap, tab and margin settings. Empty text gives no lines.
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
    // Shown off-screen so the copy is laid out at its size.
    field.show();
    QStringList lines;
    QAbstractTextDocumentLayout* layout = field.document()->documentLayout();
    for (QTextBlock block = field.document()->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's rectangle makes the layout lay that block out, so its lines can
        // be read below.
        layout->blockBoundingRect(block);
        const QTextLayout* l = block.layout();
        const QString paragraph = block.text();
        // A block with no laid-out lines is taken whole.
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

// Gives the card name alone, or, with withPosition, the name and its 1-based place in entries,
// matched as name plus ".tvn" without regard to case; 0 if absent. For "karta" in {"a.tvn",
// "Karta.TVN"} it gives "karta - 2".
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

// --- the print dialog ---

namespace {

QFont boldFont(const QFont& base, int pixelSize)
{
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(pixelSize);
    return f;
}

// A plain black bar: a frame filled with a black window colour.
QFrame* blackBar(QWidget* parent, const QRect& geometry)
{
    auto* bar = new QFrame(parent);
    bar->setGeometry(geometry);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::black);
    bar->setPalette(pal);
    return bar;
}

// The open card as the main window holds it now.
TCardPage currentCardPage()
{
    // Reads straight from the main window's controls, the globals CardName and PicPrint, and
    // PrintForm's number option.
    TForm1* f = Form1;
    TCardPage card;
    card.Name = CardName;
    card.Title = PageTitle(CardName, f->List->Entries(), PrintForm->NrPrintCheck->isChecked());
    card.ColCount = f->ListB->ColCount();
    card.Titles = f->ListB->TitleCaptions();
    for (int r = 0; r < f->ListB->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < card.ColCount; ++c) {
            const QTableWidgetItem* item = f->ListB->item(r, c);
            // A cell with no item comes out empty, so each row has exactly ColCount strings.
            cells << (item ? item->text() : QString());
        }
        card.Rows << cells;
    }
    card.TextLines = FieldLines(f->Memo1, PageWidth + 100);
    card.WithPicture = PicPrint;
    card.Picture = f->Image1->Picture();
    card.Footer = WebHostName();
    return card;
}

}  // namespace

TPrintForm::TPrintForm(QWidget* parent) : TDialogForm(parent)
{
    SetupFixedDialog(this, QStringLiteral("Tisk"), 462, 310);
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPixelSize(11);
    // Children take this 11-pixel face unless they set their own; the bold variants below build on
    // it.
    setFont(dialogFont);

    Label1 = new QLabel(QStringLiteral("Tisk: * Title *"), this);
    Label1->setFont(boldFont(dialogFont, 15));
    Label1->setGeometry(8, 6, 228, 20);
    Panel1 = blackBar(this, QRect(8, 28, 224, 3));
    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(8, 40, 224, 100);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    // A placeholder row, replaced by the printer names in FormCreate when any exist.
    ListBox1->addItem(QStringLiteral("* Printers *"));
    ListBox1->item(0)->setSizeHint(QSize(0, 16));
    PicPrintCheck = new QCheckBox(QStringLiteral("Tisknout obrázek"), this);
    PicPrintCheck->setGeometry(8, 150, 224, 18);
    GrayPrintCheck = new QCheckBox(QStringLiteral("Tisknout černobíle"), this);
    GrayPrintCheck->setGeometry(8, 172, 224, 18);
    NrPrintCheck = new QCheckBox(QStringLiteral("Tisknout pořadové číslo"), this);
    NrPrintCheck->setGeometry(8, 194, 224, 18);
    Bevel2 = new QFrame(this);
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);
    Bevel2->setGeometry(8, 256, 224, 4);
    Label4 = new QLabel(QStringLiteral("Nápověda"), this);
    ShowAsLink(Label4, dialogFont);
    Label4->setGeometry(8, 276, 60, 16);
    SpeedButton2 = DialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, QRect(72, 268, 78, 30));
    SpeedButton1 = DialogButton(this, QStringLiteral("Tisk"), QStyle::SP_DialogOkButton, QRect(154, 268, 78, 30));
    for (QToolButton* b : {SpeedButton1, SpeedButton2})
        b->setFont(boldFont(dialogFont, 11));
    Panel2 = blackBar(this, QRect(240, 10, 3, 290));
    PrintPrew = new TImage(this);
    PrintPrew->setGeometry(248, 6, 210, 297);

    PrintPanel = new TPanel(this);
    PrintPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    PrintPanel->setAutoFillBackground(true);
    // Outside the client area until a printer makes printing possible.
    PrintPanel->setGeometry(470, 3, 458, 305);
    Label2 = new QLabel(QStringLiteral("Právě probíhá tisk..."), PrintPanel);
    Label2->setFont(boldFont(dialogFont, 13));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(0, 120, 458, 20);
    AbortBtn = new QPushButton(QStringLiteral("Zrušit"), PrintPanel);
    AbortBtn->setFont(boldFont(dialogFont, 11));
    AbortBtn->setGeometry(191, 150, 75, 25);
    PrintPanel->hide();

    setTabOrder(ListBox1, PicPrintCheck);
    setTabOrder(PicPrintCheck, GrayPrintCheck);
    setTabOrder(GrayPrintCheck, NrPrintCheck);

    auto guarded = [this](void (TPrintForm::*handler)()) { return GuardedHandler(this, handler); };
    // A change of the picture option made by a command acts as a click.
    connect(PicPrintCheck, &QCheckBox::toggled, this, guarded(&TPrintForm::PicPrintCheckClick));
    connect(GrayPrintCheck, &QCheckBox::toggled, this, guarded(&TPrintForm::GrayPrintCheckClick));
    // The number option redraws through the grey handler; currentCardPage reads that option during
    // the redraw.
    connect(NrPrintCheck, &QCheckBox::toggled, this, guarded(&TPrintForm::GrayPrintCheckClick));
    connect(SpeedButton1, &QToolButton::clicked, this, guarded(&TPrintForm::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, guarded(&TPrintForm::SpeedButton2Click));
    connect(AbortBtn, &QPushButton::clicked, this, guarded(&TPrintForm::AbortBtnClick));
    connect(PrintPrew, &TImage::Click, this, guarded(&TPrintForm::PrintPrewClick));
    Label4->installEventFilter(this);

    Guarded([this] { FormCreate(); });
}

void TPrintForm::FormCreate()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(BackColor));
    setPalette(pal);
    // The one reading of the printer list in the run: indexes into it choose the printer.
    Printer()->Refresh();
    const QStringList printers = Printer()->Printers();
    // With no printers, the placeholder row stays, no page image is made and the print panel stays
    // outside; FormShow then only reports it.
    if (printers.isEmpty())
        return;
    m_hasPrinters = true;
    ListBox1->clear();
    for (const QString& name : printers) {
        ListBox1->addItem(name);
        // Each row gets a 16-pixel height, as the placeholder did.
        ListBox1->item(ListBox1->count() - 1)->setSizeHint(QSize(0, 16));
    }
    // The system's default printer; the first entry stays unselected.
    const int current = Printer()->PrinterIndex();
    if (current != 0 && current < ListBox1->count())
        ListBox1->setCurrentRow(current);
    if (!PageBitmap)
        PageBitmap = new QImage(PageWidth, PageHeight, QImage::Format_RGB32);
    // Brings the panel into the client area, still hidden, so it can cover the dialog while a job
    // runs.
    PrintPanel->move(0, PrintPanel->y());
}

void TPrintForm::showEvent(QShowEvent* event)
{
    // Coming back from the task bar is no new showing.
    if (event->spontaneous()) {
        // Skips TDialogForm's handling and goes to QDialog's directly.
        QDialog::showEvent(event);
        return;
    }
    TDialogForm::showEvent(event);
}

void TPrintForm::FormShow()
{
    if (!m_hasPrinters) {
        ShowMessage(QStringLiteral("Nenalezena žádná tiskárna."));
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(BackColor));
    setPalette(pal);
    // The preview starts white. In list mode it only shows a heading, and the card options are
    // disabled because they concern the card page.
    QImage preview(PrintPrew->size(), QImage::Format_RGB32);
    preview.fill(Qt::white);
    const bool list = PrintMode == kListMode;
    if (list) {
        QPainter p(&preview);
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRect(5, 10, preview.width() - 5, 20), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Seznam souborů"));
    }
    PrintPrew->SetPicture(preview);
    for (QCheckBox* option : {PicPrintCheck, GrayPrintCheck, NrPrintCheck})
        option->setEnabled(!list);
    if (!list)
        Vykresli();
}

void TPrintForm::ShowAndPrepare()
{
    // An already visible dialog gets no new show event, so FormShow runs here to redraw for the
    // current card.
    if (isVisible()) {
        raise();
        activateWindow();
        FormShow();
        return;
    }
    show();
    raise();
    activateWindow();
}

void TPrintForm::Vykresli()
{
    // No page image means no printer was found, so there is nothing to draw.
    if (!PageBitmap || !Form1)
        return;
    // The full-size page is drawn first and greyed if asked, then scaled down into the preview, so
    // the preview shows the printed image.
    DrawCardPage(*PageBitmap, currentCardPage(), font(), ColorToQColor(clWindowText));
    if (GrayPrint)
        GrayscaleBitmap(*PageBitmap);
    QImage preview(PrintPrew->size(), QImage::Format_RGB32);
    QPainter p(&preview);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(preview.rect(), *PageBitmap);
    p.end();
    PrintPrew->SetPicture(preview);
}

void TPrintForm::PicPrintCheckClick()
{
    // The global keeps the choice for currentCardPage, which reads PicPrint at the next redraw.
    PicPrint = PicPrintCheck->isChecked();
    if (PageBitmap)
        Vykresli();
}

void TPrintForm::GrayPrintCheckClick()
{
    GrayPrint = GrayPrintCheck->isChecked();
    if (PageBitmap)
        Vykresli();
}

int TPrintForm::SelectedPrinter() const
{
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    return selected.isEmpty() ? -1 : ListBox1->row(selected.first());
}

void TPrintForm::SpeedButton1Click()
{
    // With no row selected, -1 is passed.
    Printer()->SetPrinterIndex(SelectedPrinter());
    setCloseBox(false);
    PrintPanel->show();
    PrintPanel->raise();
    // Whatever happens to the job, the dialog gets its controls and close box back.
    struct Restore {
        TPrintForm* form;
        ~Restore()
        {
            form->PrintPanel->hide();
            form->setCloseBox(true);
        }
    } restore{this};
    if (PrintMode == kListMode) {
        Printer()->Title = ProgramTitle + QStringLiteral(" - Seznam souborů");
        PrintCardList();
    } else {
        TPrinter* printer = Printer();
        printer->Title = ProgramTitle + QStringLiteral(" - ") + CardName;
        printer->BeginDoc();
        // The page image is stretched over the whole printable page, whatever its ratio.
        printer->StretchDraw(QRect(0, 0, printer->PageWidth(), printer->PageHeight()), *PageBitmap);
        printer->EndDoc();
    }
    close();
}

void TPrintForm::FormKeyPress(QChar key)
{
    if (key == u'\r')
        SpeedButton1Click();
    else if (key == QChar(27)) {
        // Esc during a job aborts it instead of closing, since closeEvent refuses to close then.
        if (Printer()->Printing())
            AbortBtnClick();
        else
            close();
    }
}

void TPrintForm::AbortBtnClick()
{
    Printer()->Abort();
    PrintPanel->hide();
}

void TPrintForm::SpeedButton2Click()
{
    close();
}

void TPrintForm::Label4Click()
{
    OpenInBrowser(HelpPageAddress() + QStringLiteral("tisk.html"));
}

void TPrintForm::PrintPrewClick()
{
    const QString output = TempDir + QStringLiteral("Output.bmp");
    if (FileExists(output))
        OpenInBrowser(QUrl::fromLocalFile(output).toString());
}

void TPrintForm::setCloseBox(bool shown)
{
    // Returns early when the hint is already as asked, so repeated calls do nothing.
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowCloseButtonHint, shown);
    if (flags == windowFlags())
        return;
    // Changed on the window in place: a new frame would hide the dialog.
    if (QWindow* window = windowHandle()) {
        // overrideWindowFlags only updates the widget's record; the window handle then takes the
        // new flags directly.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        // Without a native window yet, setWindowFlags is enough, as nothing is shown to hide.
        setWindowFlags(flags);
    }
}

void TPrintForm::closeEvent(QCloseEvent* event)
{
    // No closing while a job runs: Esc and the panel's button abort it.
    if (Printer()->Printing()) {
        event->ignore();
        return;
    }
    TDialogForm::closeEvent(event);
}

bool TPrintForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Guarded([this] { Label4Click(); });
        return true;
    }
    return TDialogForm::eventFilter(watched, event);
}

void PrintCardList()
{
    // The list is written as text at font size 11, not drawn as a page image.
    TPrinterText prn(Printer());
    prn.SetFontSize(11);
    try {
        PrintForm->PrintPanel->show();
        prn.Rewrite();
        // A header of the title line, the host name and a blank line, ahead of the entries.
        prn.Write(ProgramTitle + QStringLiteral(" - seznam souborů") + QStringLiteral("\n\r") + WebHostName()
                  + QStringLiteral("\n\r\n\r"));
        prn.Flush();
        QString list;
        // One entry per line, in the main list's order.
        for (const QString& entry : Form1->List->Entries())
            list += entry + QStringLiteral("\r\n");
        prn.Write(list);
        prn.Flush();
        prn.Close();
        PrintForm->PrintPanel->hide();
    } catch (const std::exception&) {
        // A job left running would refuse every later one.
        Printer()->Abort();
        ShowMessage(QStringLiteral("Nastala chyba. Zkontrolujte prosím, jestli je vaše tiskárna připojena."));
    }
}
