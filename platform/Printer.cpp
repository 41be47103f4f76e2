/*
 * Draws a print job into an in-memory PDF through QPdfWriter and QPainter, and on EndDoc sends the
 * bytes to a CUPS printer as a single job; Abort or destruction discards it. The calls go
 * BeginDoc, then drawing on Canvas and NewPage, then EndDoc or Abort. m_printing guards each step,
 * and m_aborted lets an EndDoc after an abort pass quietly. TPrinterText buffers text and, on
 * Flush, lays it out through the printer in lines, tab stops and pages. TPrinterSetupDialog stores
 * a chosen page layout in the shared Printer().
 */
#include "Printer.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <cups/cups.h>

namespace {
// Window messages go on while a job is produced: the user can abort it meanwhile.
void dispatchMessages()
{
    QCoreApplication::processEvents();
}

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// Hands the finished document to the print server as one job.
void sendJob(const QString& printer, const QString& title, const QByteArray& document)
{
    const QByteArray name = printer.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    // cupsCreateJob returns 0 on failure, and its reason is read from cupsLastErrorString.
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), jobTitle.constData(), 0, nullptr);
    if (job == 0)
        throw EPrinter(lastCupsError());
    bool sent = false;
    // The final 1 marks this PDF as the job's last document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, jobTitle.constData(), CUPS_FORMAT_PDF, 1)
        == HTTP_STATUS_CONTINUE) {
        const bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.constData(), size_t(document.size()))
                             == HTTP_STATUS_CONTINUE;
        // The request is finished whatever came of the data, so that the connection is free again.
        sent = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK && written;
    }
    if (!sent) {
        // The error text is taken before the cancel, which can replace CUPS's last error.
        const QString error = lastCupsError();
        // A job without its document would wait on the server for ever.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        throw EPrinter(error);
    }
}
}  // namespace

QStringList InstalledPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

// The list is read when the print dialog is made.
TPrinter::TPrinter() = default;

void TPrinter::Refresh()
{
    m_printers = InstalledPrinters();
}

TPrinter::~TPrinter()
{
    Abort();
}

// The name is chosen in order: the explicit choice, then the system default, then the first listed
// printer. It is empty when there are none.
QString TPrinter::CurrentPrinterName() const
{
    if (!m_name.isEmpty())
        return m_name;
    const QString name = QPrinterInfo::defaultPrinterName();
    if (!name.isEmpty())
        return name;
    // Printers but none marked as the default: the first stands in for it.
    return Printers().value(0);
}

// The result is -1 when the current name is not in Printers().
int TPrinter::PrinterIndex() const
{
    return int(Printers().indexOf(CurrentPrinterName()));
}

// -1 means the default, which is refused when no printers are listed. With count 3, the values -1
// to 2 pass, while -2 or 3 is out of range.
void TPrinter::CheckPrinterIndex(int index, qsizetype count)
{
    if (index == -1 && count == 0)
        throw EPrinter(QStringLiteral("There is no default printer currently selected"));
    if (index < -1 || index >= count)
        throw EPrinter(QStringLiteral("Printer index out of range"));
}

void TPrinter::SetPrinterIndex(int index)
{
    if (m_printing)
        throw EPrinter(QStringLiteral("Printing in progress"));
    CheckPrinterIndex(index, m_printers.size());
    if (index == -1)
        m_name.clear();
    else
        m_name = m_printers.at(index);
}

void TPrinter::BeginDoc()
{
    if (m_printing)
        throw EPrinter(QStringLiteral("Printing in progress"));
    const QString name = CurrentPrinterName();
    if (name.isEmpty())
        throw EPrinter(QStringLiteral("There is no default printer currently selected"));
    // A layout stored through SetPageLayout wins. Otherwise the printer's own default layout is
    // used.
    const QPageLayout layout = m_layout.isValid()
                                   ? m_layout
                                   : QPrinter(QPrinterInfo::printerInfo(name), QPrinter::HighResolution).pageLayout();
    // The job is drawn in memory and goes to the print server only at its end, so that an
    // aborted job leaves nothing behind.
    m_document.setData(QByteArray());
    m_document.open(QIODevice::WriteOnly);
    m_job = std::make_unique<QPdfWriter>(&m_document);
    m_job->setResolution(1200);  // that of a high-resolution PDF printer
    m_job->setTitle(Title);
    m_job->setPageLayout(layout);
    m_painter = std::make_unique<QPainter>();
    // If begin fails, endJob frees the writer and the buffer, and m_printing stays false.
    if (!m_painter->begin(m_job.get())) {
        endJob();
        throw EPrinter(QStringLiteral("The print job could not be started"));
    }
    // The printer and the title are captured now, so a change to Title during the job does not
    // alter what is sent.
    m_jobPrinter = name;
    m_jobTitle = Title;
    m_printing = true;
    m_aborted = false;
    // Events that run here can call Abort.
    dispatchMessages();
}

void TPrinter::NewPage()
{
    if (!m_printing)
        return;
    m_job->newPage();
    dispatchMessages();
}

void TPrinter::EndDoc()
{
    if (!m_printing) {
        if (m_aborted)
            return;
        throw EPrinter(QStringLiteral("Printing not in progress"));
    }
    dispatchMessages();
    // An abort during the dispatched events ends the job, so nothing is sent.
    if (!m_printing)
        return;
    m_painter->end();
    // The bytes are copied out before endJob empties the buffer. Because local state is reset
    // before sending, a send error still leaves the printer ready for a new BeginDoc.
    const QByteArray document = m_document.data();
    endJob();
    sendJob(m_jobPrinter, m_jobTitle, document);
}

void TPrinter::Abort()
{
    if (!m_printing)
        return;
    m_painter->end();
    endJob();
    // This is set after endJob clears m_printing, so a later EndDoc returns quietly; only BeginDoc
    // resets it.
    m_aborted = true;
}

// The painter is released before the writer it paints on, and the writer before the buffer it
// writes to.
void TPrinter::endJob()
{
    m_painter.reset();
    m_job.reset();
    m_document.close();
    m_document.setData(QByteArray());
    m_printing = false;
}

int TPrinter::PageWidth() const
{
    // m_job exists only between BeginDoc and endJob, so the size is 0 outside a job.
    return m_job ? m_job->width() : 0;
}

int TPrinter::PageHeight() const
{
    return m_job ? m_job->height() : 0;
}

void TPrinter::StretchDraw(const QRect& rect, const QImage& image)
{
    if (!m_printing)
        return;
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Kept as drawn: by default the page would reach the printer as a lossy JPEG.
    m_painter->setRenderHint(QPainter::LosslessImageRendering);
    m_painter->drawImage(rect, image);
}

QPainter* TPrinter::Canvas() const
{
    return m_printing ? m_painter.get() : nullptr;
}

TPrinter* Printer()
{
    // There is one printer for the process, made on first use; its destructor aborts any
    // unfinished job at exit.
    static TPrinter printer;
    return &printer;
}

TPrinterText::TPrinterText(TPrinter* printer) : m_printer(printer) {}

TPrinterText::~TPrinterText() = default;

void TPrinterText::Rewrite()
{
    m_printer->BeginDoc();
    m_buffer.clear();
    m_x = m_y = 0;
    m_pageBreak = false;
    QPainter* canvas = m_printer->Canvas();
    if (!canvas)
        return;
    canvas->setFont(m_font);
    canvas->setPen(Qt::black);
    m_metrics = std::make_unique<QFontMetrics>(m_font, canvas->device());
    // Tab stops fall every eight average character widths. With a width of 50 the step is 400, and
    // a tab at m_x 450 moves it to (450/400+1)*400 = 800.
    m_tab = 8 * qMax(1, m_metrics->averageCharWidth());
}

void TPrinterText::Write(const QString& text)
{
    m_buffer += text;
}

void TPrinterText::Flush()
{
    // The buffer is emptied first, so text is drawn at most once. Without metrics (no canvas at
    // Rewrite) the text is dropped.
    const QString text = std::exchange(m_buffer, QString());
    if (!m_metrics)
        return;
    QString run;
    for (const QChar c : text) {
        if (!m_printer->Printing())
            return;
        // A carriage return ends the pending run and is otherwise ignored.
        if (c == u'\n' || c == u'\r' || c == u'\t') {
            drawRun(std::exchange(run, QString()));
            if (c == u'\n') {
                newLine();
            } else if (c == u'\t') {
                m_x = (m_x / m_tab + 1) * m_tab;
                // A tab stop at or past the page width wraps to a new line.
                if (m_x >= m_printer->PageWidth())
                    newLine();
            }
            continue;
        }
        run += c;
    }
    drawRun(run);
}

void TPrinterText::Close()
{
    Flush();
    m_printer->EndDoc();
    // After the job ends, a Flush before the next Rewrite drops its text.
    m_metrics.reset();
}

void TPrinterText::newLine()
{
    m_x = 0;
    m_y += m_metrics->height();
    // The next line that does not fit starts a page; trailing line feeds make none.
    if (m_y + m_metrics->height() > m_printer->PageHeight()) {
        m_y = 0;
        m_pageBreak = true;
    }
    dispatchMessages();
}

void TPrinterText::drawRun(QString run)
{
    while (!run.isEmpty() && m_printer->Printing()) {
        if (m_pageBreak) {
            m_pageBreak = false;
            m_printer->NewPage();
            continue;
        }
        const int room = m_printer->PageWidth() - m_x;
        qsizetype fit = 0;
        // fit becomes the longest prefix whose advance fits in the rest of the line, measured one
        // character longer each time.
        while (fit < run.size() && m_metrics->horizontalAdvance(run.left(fit + 1)) <= room)
            ++fit;
        if (fit == 0) {
            // When nothing fits after the line start, the run wraps and is measured again on a
            // fresh line.
            if (m_x > 0) {
                newLine();
                continue;
            }
            fit = 1;  // a character wider than the page still goes on it
        }
        const QString part = run.left(fit);
        m_printer->Canvas()->drawText(m_x, m_y + m_metrics->ascent(), part);
        m_x += m_metrics->horizontalAdvance(part);
        run.remove(0, fit);
        // Text that is left over continues on the next line.
        if (!run.isEmpty())
            newLine();
    }
}

TPrinterSetupDialog::TPrinterSetupDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

bool TPrinterSetupDialog::Execute()
{
    QPrinter printer(QPrinterInfo::printerInfo(Printer()->CurrentPrinterName()), QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, m_owner);
    // Only an accepted dialog changes anything. The next BeginDoc then uses the layout stored
    // through SetPageLayout.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Printer()->SetPageLayout(printer.pageLayout());
    return true;
}
