#pragma once
// The platform's printer over Qt Print Support and CUPS: the installed printers, the current
// printer chosen by index, jobs with a title that can be aborted (the job is discarded), the
// printable area in printer pixels, the plain-text channel and the printer setup dialog.
// Window messages go on being dispatched while a job is produced. A job is made in memory
// and handed to the print server at its end: no file of it is left behind by an exit or a
// kill.

#include "VclErrors.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPageLayout>
#include <QStringList>

#include <memory>

class QFontMetrics;
class QPainter;
class QPdfWriter;
class QWidget;

// "Printing in progress", "Printer index out of range" and the like.
class EPrinter : public Exception {
public:
    using Exception::Exception;
};

// Names of the installed printers, in the platform's order.
QStringList InstalledPrinters();

class TPrinter {
public:
    TPrinter();
    ~TPrinter();

    // The installed printers as last read; the indexes below count in this list.
    const QStringList& Printers() const { return m_printers; }
    // Reads the list of installed printers again; the current printer stays the same one.
    void Refresh();
    // Index of the current printer in Printers(); at first the system's default printer.
    int PrinterIndex() const;
    // The printer of that index in Printers(), even when it has gone since; -1 chooses the
    // system's default printer. Refused while a job runs.
    void SetPrinterIndex(int index);
    // The refusal of an index into a list of that many printers; nothing when it is valid.
    static void CheckPrinterIndex(int index, qsizetype count);

    // The job's title, as the print server lists it.
    QString Title;
    void BeginDoc();
    void NewPage();
    // Sends the job to the printer.
    void EndDoc();
    // Discards the running job; what follows of it (drawing, EndDoc) does nothing.
    void Abort();
    bool Printing() const { return m_printing; }

    // The printable area, in printer pixels.
    int PageWidth() const;
    int PageHeight() const;
    // Draws the bitmap stretched into the rectangle of the current page.
    void StretchDraw(const QRect& rect, const QImage& image);
    // Drawing on the current page; null while no job runs or after an abort.
    QPainter* Canvas() const;

    // Paper, orientation and margins of the jobs that follow, as the setup dialog left them.
    void SetPageLayout(const QPageLayout& layout) { m_layout = layout; }
    QString CurrentPrinterName() const;

private:
    void endJob();

    QStringList m_printers;
    QString m_name;  // empty: the system's default printer
    QPageLayout m_layout;
    QString m_jobPrinter;
    QString m_jobTitle;
    QBuffer m_document;
    std::unique_ptr<QPdfWriter> m_job;
    std::unique_ptr<QPainter> m_painter;
    bool m_printing = false;
    bool m_aborted = false;
};

// The one printer object of the run.
TPrinter* Printer();

// The plain-text channel: text written in the printer's default face from the top left corner
// of the printable area. LF starts a new line, CR moves nothing, a tab goes on to the next
// multiple of eight average character widths, text that would run past the right edge goes
// on in the next line, and a full page starts the next one by itself.
class TPrinterText {
public:
    explicit TPrinterText(TPrinter* printer);
    ~TPrinterText();
    void SetFontSize(int points) { m_font.setPointSize(points); }
    // Starts the job under the printer's title.
    void Rewrite();
    void Write(const QString& text);
    void Flush();
    // Ends the job.
    void Close();

private:
    void newLine();
    void drawRun(QString run);

    TPrinter* m_printer;
    QFont m_font;
    QString m_buffer;
    std::unique_ptr<QFontMetrics> m_metrics;
    int m_x = 0;
    int m_y = 0;
    int m_tab = 8;
    bool m_pageBreak = false;
};

// The printer setup dialog: paper, orientation and margins for the jobs that follow.
class TPrinterSetupDialog : public QObject {
public:
    explicit TPrinterSetupDialog(QWidget* owner);
    // Runs the dialog modally over its owner; true when the user accepted it.
    bool Execute();

private:
    QWidget* m_owner;
};
