// Printing on a real print server: the card page and the card list reach a cups-pdf queue.

#include "Dialogs.h"
#include "Printer.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit7.h"
#include "WebSettings.h"
#include "cups/PrintServerTest.h"

#include <QBuffer>
#include <QDir>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <cups/cups.h>

namespace {

// The one queue the print server starts with, since main passes it to RunPrintServerTests; tests
// compare the printer list and job destinations against it.
const QString kQueue = QStringLiteral("PDF");

// Holds copies of the cups_job_t fields the tests read, so the list that CUPS allocates can be
// freed at once.
struct Job {
    int id;
    QString title;
    ipp_jstate_t state;
};

// Lists the jobs of every queue, completed ones included, with titles converted from UTF-8. Tests
// take size() before printing and last() afterwards to find the job that printing added.
QList<Job> jobs()
{
    cups_job_t* list = nullptr;
    // A null destination asks for the jobs of all queues, and 0 for myjobs asks for the jobs of
    // all users.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    QList<Job> result;
    for (int i = 0; i < n; ++i)
        result << Job{list[i].id, QString::fromUtf8(list[i].title), list[i].state};
    cupsFreeJobs(n, list);
    // Sorted by id, so the newest job is last as long as ids grow with submission.
    std::sort(result.begin(), result.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return result;
}

// Ids of the jobs that went to the queue.
QList<int> jobsOn(const QString& queue)
{
    cups_job_t* list = nullptr;
    // The same query as jobs(), narrowed to one queue by name. The UTF-8 buffer lives until the
    // end of the full expression, so the pointer stays valid for the call.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    QList<int> ids;
    for (int i = 0; i < n; ++i)
        ids << list[i].id;
    cupsFreeJobs(n, list);
    return ids;
}

// The document of the job as the print server received it (the server keeps job files).
QString jobDocument(int id)
{
    // The spool folder is looked for beside the server's socket, in the socket's directory.
    const QString server = QFileInfo(TestPrintServer()->socket()).path();
    // The id is zero-padded to five digits. For example, job 42 gives "d00042-001", the first
    // document of that job.
    return server + QStringLiteral("/spool/d%1-001").arg(id, 5, 10, QChar(u'0'));
}

// Waits for the job after the given count to complete; its PDF file, or empty.
QString printedPdf(qsizetype jobsBefore)
{
    // Polls 300 times at 100 ms, about 30 s, until a job newer than jobsBefore exists and has
    // reached one of the ipp_jstate_t values from IPP_JSTATE_STOPPED upward.
    for (int i = 0; i < 300; ++i) {
        const QList<Job> all = jobs();
        if (all.size() > jobsBefore && all.last().state >= IPP_JSTATE_STOPPED) {
            // Any final state other than completed counts as failure and yields the empty string
            // at once, without waiting for the timeout.
            if (all.last().state != IPP_JSTATE_COMPLETED)
                return QString();
            // The output PDF is matched by "job_<id>" in its name. If cups-pdf has not written it
            // yet, the loop waits and looks again.
            const QString jobMark = QStringLiteral("job_%1").arg(all.last().id);
            for (const QFileInfo& f : QDir(TestPrintServer()->outputFolder()).entryInfoList({"*.pdf"}, QDir::Files))
                if (f.fileName().contains(jobMark))
                    return f.filePath();
        }
        QTest::qWait(100);
    }
    return QString();
}

// Waits at most 30 s and returns only standard output as UTF-8. A tool that is missing or fails
// gives an empty string, which the callers turn into 0 pages, no lines or a null image.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf)
{
    // pdfinfo prints fields as "Name: value" lines.
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const qsizetype at = info.indexOf(QStringLiteral("Pages:"));
    // Takes the rest of the line after "Pages:" as the count. "Pages:          3" gives 3, and a
    // missing field or unparsable text gives 0.
    return at < 0 ? 0 : info.mid(at + 6).section(u'\n', 0, 0).trimmed().toInt();
}

// Letters outside ASCII do not survive cups-pdf's trip through PostScript readably.
QString masked(QString text)
{
    // Keeps printable ASCII, newlines and form feeds, the page separator that pdfLines splits on.
    // Every other character becomes '?', so expected strings must go through masked() too.
    for (QChar& c : text)
        if (c.unicode() > 126 || (c.unicode() < 32 && c != u'\n' && c != u'\f'))
            c = u'?';
    return text;
}

// The printed text, line by line as laid out, page after page.
QStringList pdfLines(const QString& pdf)
{
    // With -layout the lines come out as placed on the page, and "-" sends the text to standard
    // output.
    const QString text =
        masked(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    QStringList lines;
    // For example, "a\n\n\fb\n\f" gives a and b: each page's trailing blank lines are dropped, so
    // page breaks add no lines.
    for (const QString& page : text.split(u'\f')) {
        QStringList pageLines = page.split(u'\n');
        while (!pageLines.isEmpty() && pageLines.last().trimmed().isEmpty())
            pageLines.removeLast();
        lines += pageLines;
    }
    return lines;
}

// The one image embedded in the PDF, as stored there.
QImage embeddedImage(const QString& pdf)
{
    QTemporaryDir dir;
    // pdfimages writes each image as a numbered PNG into the temporary folder. The folder is
    // deleted when dir goes out of scope, after the image has been loaded.
    run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, dir.path() + QStringLiteral("/image")});
    const QStringList images = QDir(dir.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // Zero images or several images give a null QImage, which fails any comparison.
    if (images.size() != 1)
        return QImage();
    // Converted to RGB32 so that the comparison with PageBitmap, converted the same way, compares
    // pixels and not formats.
    return QImage(dir.path() + u'/' + images.first()).convertToFormat(QImage::Format_RGB32);
}

// A 320 x 240 bitmap file of colour noise, which a lossy encoding cannot keep.
QByteArray noiseBitmap()
{
    // Its size equals the picture area checked in cardPagePrinted: 320 wide and 240 high.
    QImage img(320, 240, QImage::Format_RGB888);
    // The fixed seed makes the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, random.generate() | 0xFF000000u);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // Stored as BMP bytes in memory, the form in which card pictures are written with makeCard.
    img.save(&buf, "BMP");
    return bytes;
}

QImage pdfImage(const QString& pdf)
{
    QTemporaryDir dir;
    // At 144 dpi one point is two pixels. -singlefile names the output page.png without a page
    // number and renders only the first page.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, dir.path() + QStringLiteral("/page")});
    return QImage(dir.path() + QStringLiteral("/page.png")).convertToFormat(QImage::Format_RGB32);
}

// Rows in which more than 70 % of the pixels are dark: the rules.
QList<int> darkRows(const QImage& image)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
        // For example, a width of 1190 needs more than 833 dark pixels in the row.
        if (dark > image.width() * 0.7)
            rows << y;
    }
    return rows;
}

// The bounding box of the pixels near the colour. With no such pixel it stays a null QRect, since
// uniting a null rect with another gives the other.
QRect colourBox(const QImage& image, QRgb colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each channel may differ by up to 39, which absorbs antialiasing and colour
            // conversion in the printing chain.
            if (qAbs(qRed(p) - qRed(colour)) < 40 && qAbs(qGreen(p) - qGreen(colour)) < 40
                && qAbs(qBlue(p) - qBlue(colour)) < 40)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Sends the key to the widget from within the running job.
void keyDuringJob(QWidget* target, Qt::Key key, bool* seenPanel, bool* seenCloseBox)
{
    // The zero timer fires at the next event processing, which the tests expect to happen inside
    // the job started by the following click. The panel and the close button are read before the
    // key is sent; the pointers are captured by value and must outlive the click.
    QTimer::singleShot(0, target, [=] {
        *seenPanel = PrintForm->PrintPanel->isVisible();
        *seenCloseBox = PrintForm->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        QTest::keyClick(target, key);
    });
}

}  // namespace

class TstPrint : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test function and each data row, so every case gets a freshly set-up
        // fixture.
        REQUIRE_PRINT_SERVER();
        m_fx.setUp();
    }
    // Undoes setUp after each case, even one that failed.
    void cleanup() { m_fx.tearDown(); }

    void printerList();
    void cardPagePrinted();
    void cardPageReachesPrinterUnchanged_data();
    void cardPageReachesPrinterUnchanged();
    void jobKeepsNoFile_data();
    void jobKeepsNoFile();
    void printerChosenFromListOfStart_data();
    void printerChosenFromListOfStart();
    void printsPageAsLastDrawn();
    void pictureOptionFollowsCard();
    void greyModeAndBack();
    void listModeAndBack();
    void listPrintout_data();
    void listPrintout();
    void enterInPrinterListPrints();
    void abortDuringJob_data();
    void abortDuringJob();
    void escClosesWithoutJob();
    void listPrintFailureIsMessage();
    void printSettingsRunsSetupDialog();
    void helpAndPreviewLinks();
    void defaultPrinterNotFirst();

private:
    void makeCards(int count);
    void startWithLongList(const QString& mode);
    MainWindowFixture m_fx;
};

void TstPrint::makeCards(int count)
{
    // The FILES folder must exist before the card files are written into it.
    QDir().mkpath(m_fx.folder->file("FILES"));
    for (int i = 0; i < count; ++i)
        writeFile(m_fx.folder->file(QStringLiteral("FILES/karta %1.tvn").arg(i, 3, 10, QChar(u'0'))), QByteArray());
}

// A card open and the dialog prepared in the mode, with a list long enough for a job that
// takes a while.
void TstPrint::startWithLongList(const QString& mode)
{
    // 90 cards make the list job last long enough for a zero timer to fire inside it.
    makeCards(90);
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}});
    m_fx.start();
    m_fx.openEntry("Karta.tvn");
    // "SEZNAM" opens the dialog in list mode, and any other value opens it for the card page.
    if (mode == "SEZNAM")
        m_fx.form->Listofitems1->trigger();
    else
        m_fx.form->Selecteditem1->trigger();
}

void TstPrint::printerList()
{
    m_fx.start();
    QCOMPARE(PrintForm->ListBox1->count(), 1);
    QCOMPARE(PrintForm->ListBox1->item(0)->text(), kQueue);
    // The default printer is the first entry: nothing is selected.
    QCOMPARE(PrintForm->SelectedPrinter(), -1);
    QVERIFY(PageBitmap);
    QCOMPARE(PageBitmap->size(), QSize(525, 742));
    QCOMPARE(PrintForm->PrintPanel->pos(), QPoint(0, 3));
    QVERIFY(!PrintForm->PrintPanel->isVisible());
}

void TstPrint::cardPagePrinted()
{
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta.txt", "text"}, {"Karta1.bmp", solidBitmap(255, 0, 0)}});
    m_fx.start();
    m_fx.openEntry("Karta.tvn");
    m_fx.form->SpeedButton11->click();
    QVERIFY(PrintForm->isVisible());
    QCOMPARE(PrintForm->Label1->text(), QStringLiteral("Tisk: Karta"));
    QVERIFY(PrintForm->PicPrintCheck->isEnabled());
    QVERIFY(PrintForm->PicPrintCheck->isChecked());
    QVERIFY(PicPrint);
    // The job count is taken before the click, so printedPdf waits for the job that this click
    // adds.
    const qsizetype before = jobs().size();
    // Cleared so that the later checks see only boxes shown by this print.
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    QVERIFY(shownErrors().isEmpty());
    QVERIFY(!PrintForm->isVisible());
    QVERIFY(!PrintForm->PrintPanel->isVisible());
    QVERIFY(PrintForm->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    const QString pdf = printedPdf(before);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(jobs().last().title, QStringLiteral("Gorvalis Tivona - Karta"));
    QCOMPARE(pdfPages(pdf), 1);

    // The page fills the printable area: its rules and picture lie where the page has them.
    const QImage image = pdfImage(pdf);
    // At 144 dpi, two pixels to the point.
    const QRectF points = QPrinter(QPrinterInfo::printerInfo(kQueue)).pageLayout().paintRect(QPageLayout::Point);
    // Doubled, since at 144 dpi one point is two pixels.
    const QRectF area(points.topLeft() * 2, points.size() * 2);
    // Scale from page-bitmap pixels to rendered pixels.
    const double sx = area.width() / 525, sy = area.height() / 742;
    // One table row and one text line: rules at 46, 79, 143 and 143 + 10 + 13 + 10 + 13.
    const QList<int> rules{46, 79, 143, 189};
    const QList<int> rows = darkRows(image);
    for (int y : rules) {
        // Centre of bitmap row y on the rendering. For example, area.top() 36 and sy 1.5 put rule
        // 46 at 36 + 46.5 × 1.5 = 105.75; any dark row within 2 pixels of that counts.
        const double at = area.top() + (y + 0.5) * sy;
        QVERIFY2(std::any_of(rows.begin(), rows.end(), [at](int r) { return qAbs(r - at) <= 2; }),
                 qPrintable(QStringLiteral("rule %1").arg(y)));
    }
    // The picture starts 10 rows below the last rule.
    const int y7 = 189 + 10;
    const QRect red = colourBox(image, qRgb(255, 0, 0));
    // The stretched picture's edges blend with the white around it.
    QVERIFY(qAbs(red.left() - (area.left() + 20 * sx)) <= 3);
    QVERIFY(qAbs(red.right() + 1 - (area.left() + 340 * sx)) <= 3);
    // Vertically it spans 240 rows from y7.
    QVERIFY(qAbs(red.top() - (area.top() + y7 * sy)) <= 3);
    QVERIFY(qAbs(red.bottom() + 1 - (area.top() + (y7 + 240) * sy)) <= 3);
}

void TstPrint::cardPageReachesPrinterUnchanged_data()
{
    QTest::addColumn<bool>("grey");
    QTest::newRow("colour") << false;
    QTest::newRow("grey") << true;
}

void TstPrint::cardPageReachesPrinterUnchanged()
{
    QFETCH(bool, grey);
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta.txt", "text"}, {"Karta1.bmp", noiseBitmap()}});
    m_fx.start();
    m_fx.openEntry("Karta.tvn");
    m_fx.form->Selecteditem1->trigger();
    if (grey)
        PrintForm->GrayPrintCheck->click();
    const qsizetype before = jobs().size();
    PrintForm->SpeedButton1->click();
    QVERIFY(!printedPdf(before).isEmpty());
    // The spooled document is what the server received, before cups-pdf rewrote it. Equality with
    // the noise page shows that the page was sent without resampling or lossy compression.
    const QImage sent = embeddedImage(jobDocument(jobs().last().id));
    QCOMPARE(sent.size(), QSize(525, 742));
    // Both sides are converted to RGB32 so that only pixels are compared.
    QCOMPARE(sent, PageBitmap->convertToFormat(QImage::Format_RGB32));
}

void TstPrint::jobKeepsNoFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("list") << "SEZNAM";
    QTest::newRow("card page") << "SOUBOR";
}

// An exit during a job ends the process at once, and a killed run ends it too: a file of the
// job would stay behind.
void TstPrint::jobKeepsNoFile()
{
    QFETCH(QString, mode);
    startWithLongList(mode);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The old TMPDIR is kept, and the variable is pointed at an empty folder for the job. isNull
    // separates an unset variable from an empty one.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // The guard restores the variable however the test ends.
    const auto restore = qScopeGuard([&] {
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
    });
    bool during = false;
    QStringList files;
    // Runs inside the job: it records whether printing is in progress and lists everything in the
    // folder, hidden and system entries included.
    QTimer::singleShot(0, PrintForm, [&] {
        during = Printer()->Printing();
        files = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    });
    const qsizetype before = jobs().size();
    PrintForm->SpeedButton1->click();
    QVERIFY(!printedPdf(before).isEmpty());
    QVERIFY(during);
    // An empty listing means the job kept no file in the temporary folder while it ran.
    QCOMPARE(files, QStringList());
}

void TstPrint::printerChosenFromListOfStart_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("printer added before the chosen one") << "add";
    QTest::newRow("chosen printer removed") << "remove";
    QTest::newRow("print server stopped") << "stop";
}

// The printer is the one of the list read at the start, whatever the print server holds now.
void TstPrint::printerChosenFromListOfStart()
{
    QFETCH(QString, change);
    // The extra queue whose list row is chosen below.
    const QString chosen = QStringLiteral("ZPDF");
    QVERIFY(TestPrintServer()->addQueue(chosen));
    // The guard restarts a stopped server and deletes both extra queues. Deleting a queue that
    // does not exist is harmless here, since the result is ignored.
    const auto restore = qScopeGuard([&] {
        if (change == "stop")
            QVERIFY(TestPrintServer()->start(kQueue));
        for (const QString& queue : {QStringLiteral("APDF"), chosen})
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    });
    makeCards(3);
    m_fx.start();
    // The list read at start holds kQueue and the chosen queue.
    QCOMPARE(PrintForm->ListBox1->count(), 2);
    PrintForm->ListBox1->setCurrentRow(1);
    m_fx.form->Listofitems1->trigger();
    const qsizetype before = jobs().size();
    // The server changes after the dialog has opened and before the job starts.
    if (change == "add")
        QVERIFY(TestPrintServer()->addQueue(QStringLiteral("APDF")));
    else if (change == "remove")
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), chosen}), 0);
    else
        TestPrintServer()->stop();
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    QVERIFY(shownErrors().isEmpty());
    QVERIFY(!PrintForm->isVisible());
    QVERIFY(!Printer()->Printing());
    // Only the added queue still leaves the chosen queue reachable; removal and a stopped server
    // end in the message and not in an error box.
    if (change == "add") {
        QVERIFY(shownMessages().isEmpty());
        QVERIFY(!printedPdf(before).isEmpty());
        QVERIFY(jobsOn(chosen).contains(jobs().last().id));
    } else {
        QCOMPARE(shownMessages(),
                 QStringList{QStringLiteral("Nastala chyba. Zkontrolujte prosím, jestli je vaše tiskárna připojena.")});
    }
}

void TstPrint::printsPageAsLastDrawn()
{
    m_fx.makeCard("Alfa", {{"Alfa.tbl", "a=1\r\n"}});
    m_fx.makeCard("Beta", {{"Beta.tbl", "b=2\r\nc=3\r\n"}});
    m_fx.start();
    m_fx.openEntry("Alfa.tvn");
    m_fx.form->Selecteditem1->trigger();
    // The page as drawn for Alfa, kept for comparison.
    const QImage alfa = *PageBitmap;
    // Another card opened with the dialog still open: "Tisk" prints the earlier page under
    // the name of the card open now.
    m_fx.openEntry("Beta.tvn");
    // Opening Beta with the dialog open does not redraw the page.
    QCOMPARE(*PageBitmap, alfa);
    const qsizetype before = jobs().size();
    PrintForm->SpeedButton1->click();
    QVERIFY(!printedPdf(before).isEmpty());
    QCOMPARE(jobs().last().title, QStringLiteral("Gorvalis Tivona - Beta"));
    QCOMPARE(*PageBitmap, alfa);
    // Triggering the item again redraws the page for the card open now.
    m_fx.form->Selecteditem1->trigger();
    QVERIFY(*PageBitmap != alfa);
}

void TstPrint::pictureOptionFollowsCard()
{
    m_fx.makeCard("Obraz", {{"Obraz.tbl", "a=1\r\n"}, {"Obraz1.bmp", solidBitmap(0, 0, 255)}});
    m_fx.makeCard("Prazdna", {{"Prazdna.tbl", "a=1\r\n"}});
    m_fx.start();
    m_fx.openEntry("Obraz.tvn");
    m_fx.form->Selecteditem1->trigger();
    QVERIFY(PrintForm->PicPrintCheck->isChecked());
    // A point inside the picture area, blue while the picture option is on.
    QCOMPARE(PageBitmap->pixel(100, 300), qRgb(0, 0, 255));
    // Unchecking redraws the page at once, leaving white where the picture was.
    PrintForm->PicPrintCheck->click();
    QVERIFY(!PicPrint);
    QCOMPARE(PageBitmap->pixel(100, 300), qRgb(255, 255, 255));

    m_fx.openEntry("Prazdna.tvn");
    m_fx.form->Selecteditem1->trigger();
    // A card without a picture disables the option and clears it.
    QVERIFY(!PrintForm->PicPrintCheck->isEnabled());
    QVERIFY(!PrintForm->PicPrintCheck->isChecked());
    QVERIFY(!PicPrint);

    // Checked again, although the user unchecked it at the previous print.
    m_fx.openEntry("Obraz.tvn");
    m_fx.form->Selecteditem1->trigger();
    QVERIFY(PrintForm->PicPrintCheck->isEnabled());
    QVERIFY(PrintForm->PicPrintCheck->isChecked());
    QVERIFY(PicPrint);
    QCOMPARE(PageBitmap->pixel(100, 300), qRgb(0, 0, 255));
}

void TstPrint::greyModeAndBack()
{
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta1.bmp", solidBitmap(0, 255, 0)}});
    m_fx.start();
    m_fx.openEntry("Karta.tvn");
    m_fx.form->Selecteditem1->trigger();
    const QPoint inPicture(100, 300);
    // The same point on the 210 × 297 preview: 100 × 210 / 525 = 40 and 300 × 297 / 742 = 120 by
    // integer division.
    const QPoint inPreview(inPicture.x() * 210 / 525, inPicture.y() * 297 / 742);
    QCOMPARE(PrintForm->PrintPrew->Picture().pixel(inPreview), qRgb(0, 255, 0));
    PrintForm->GrayPrintCheck->click();
    QVERIFY(GrayPrint);
    QCOMPARE(PageBitmap->format(), QImage::Format_BGR888);
    // Pure green becomes 85 in each channel, which matches an unweighted mean: (0 + 255 + 0) / 3 =
    // 85.
    QCOMPARE(PageBitmap->pixel(inPicture), qRgb(85, 85, 85));
    QCOMPARE(PrintForm->PrintPrew->Picture().pixel(inPreview), qRgb(85, 85, 85));
    // The second click redraws the page in colour.
    PrintForm->GrayPrintCheck->click();
    QCOMPARE(PageBitmap->pixel(inPicture), qRgb(0, 255, 0));
    QCOMPARE(PrintForm->PrintPrew->Picture().pixel(inPreview), qRgb(0, 255, 0));

    // The number option renders again too: " - 1" widens the title.
    const QImage plain = *PageBitmap;
    PrintForm->NrPrintCheck->click();
    QVERIFY(*PageBitmap != plain);
    // A change to the number option leaves grey mode off.
    QVERIFY(!GrayPrint);
}

void TstPrint::listModeAndBack()
{
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}});
    m_fx.start();
    m_fx.openEntry("Karta.tvn");
    m_fx.form->Listofitems1->trigger();
    QCOMPARE(PrintForm->Label1->text(), QStringLiteral("Tisk: Seznam všech"));
    // In list mode no card option applies, so all three are disabled.
    for (QCheckBox* option : {PrintForm->PicPrintCheck, PrintForm->GrayPrintCheck, PrintForm->NrPrintCheck})
        QVERIFY(!option->isEnabled());
    const QImage preview = PrintForm->PrintPrew->Picture();
    QCOMPARE(preview.size(), QSize(210, 297));
    // Only the words at the top left; everything else white.
    bool inkTop = false, inkElsewhere = false;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            if (qGray(preview.pixel(x, y)) < 128)
                (y >= 10 && y < 26 && x >= 5 ? inkTop : inkElsewhere) = true;
    QVERIFY(inkTop);
    QVERIFY(!inkElsewhere);

    m_fx.form->Selecteditem1->trigger();
    // Back in card mode the options are enabled and the preview is redrawn.
    QVERIFY(PrintForm->GrayPrintCheck->isEnabled());
    QVERIFY(PrintForm->PrintPrew->Picture() != preview);
}

void TstPrint::listPrintout_data()
{
    QTest::addColumn<int>("cards");
    QTest::newRow("empty list") << 0;
    QTest::newRow("longer than a page") << 130;
}

void TstPrint::listPrintout()
{
    QFETCH(int, cards);
    makeCards(cards);
    m_fx.start();
    m_fx.form->Listofitems1->trigger();
    const qsizetype before = jobs().size();
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    QVERIFY(ShownBoxes().isEmpty());
    QVERIFY(!PrintForm->isVisible());
    const QString pdf = printedPdf(before);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(jobs().last().title, QStringLiteral("Gorvalis Tivona - Seznam souborů"));
    // The header is the masked title line, the host name and an empty line, followed by one line
    // per card in name order.
    QStringList expected{masked(QStringLiteral("Gorvalis Tivona - seznam souborů")), WebHostName(), QString()};
    for (int i = 0; i < cards; ++i)
        expected << QStringLiteral("karta %1.tvn").arg(i, 3, 10, QChar(u'0'));
    // An empty list ends with the empty line, which leaves no trace.
    if (cards == 0)
        expected.removeLast();
    QCOMPARE(pdfLines(pdf), expected);
    // The 130 names plus the 3 header lines fill three pages; the header alone fills one.
    QCOMPARE(pdfPages(pdf), cards == 0 ? 1 : 3);
}

void TstPrint::enterInPrinterListPrints()
{
    m_fx.start();
    m_fx.form->Listofitems1->trigger();
    const qsizetype before = jobs().size();
    // Return in the printer list starts the job as the print button does.
    QTest::keyClick(PrintForm->ListBox1, Qt::Key_Return);
    QVERIFY(!printedPdf(before).isEmpty());
    QVERIFY(!PrintForm->isVisible());
}

void TstPrint::abortDuringJob_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("byButton");
    QTest::newRow("list, Esc") << "SEZNAM" << false;
    QTest::newRow("list, button") << "SEZNAM" << true;
    QTest::newRow("card, Esc") << "SOUBOR" << false;
}

void TstPrint::abortDuringJob()
{
    QFETCH(QString, mode);
    QFETCH(bool, byButton);
    startWithLongList(mode);
    const qsizetype before = jobs().size();
    // Both start opposite to the expected values, so a timer that never fires fails the checks.
    bool panel = false, closeBox = true;
    if (byButton) {
        // The button variant reads the same state inline and then clicks Abort inside the job.
        QTimer::singleShot(0, PrintForm, [&] {
            panel = PrintForm->PrintPanel->isVisible();
            closeBox = PrintForm->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            PrintForm->AbortBtn->click();
        });
    } else {
        keyDuringJob(PrintForm->ListBox1, Qt::Key_Escape, &panel, &closeBox);
    }
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    QVERIFY(panel);
    QVERIFY(!closeBox);
    QVERIFY(ShownBoxes().isEmpty());
    QVERIFY(!Printer()->Printing());
    QVERIFY(!PrintForm->PrintPanel->isVisible());
    QVERIFY(PrintForm->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!PrintForm->isVisible());
    // A pause for a late submission before the count is checked: an aborted job must never reach
    // the server.
    QTest::qWait(300);
    QCOMPARE(jobs().size(), before);
}

void TstPrint::escClosesWithoutJob()
{
    m_fx.start();
    m_fx.form->Listofitems1->trigger();
    QVERIFY(PrintForm->isVisible());
    // Escape pressed on a checkbox still closes the dialog, without any job.
    QTest::keyClick(PrintForm->NrPrintCheck, Qt::Key_Escape);
    QVERIFY(!PrintForm->isVisible());
}

void TstPrint::listPrintFailureIsMessage()
{
    makeCards(3);
    m_fx.start();
    m_fx.form->Listofitems1->trigger();
    // The queue refuses jobs: the job cannot be sent at its end.
    QVERIFY(QProcess::execute(QStringLiteral("cupsreject"), {kQueue}) == 0);
    const qsizetype before = jobs().size();
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    // The queue accepts jobs again right after the click, before any check can stop the test.
    QProcess::execute(QStringLiteral("cupsaccept"), {kQueue});
    QCOMPARE(shownMessages(),
             QStringList{QStringLiteral("Nastala chyba. Zkontrolujte prosím, jestli je vaše tiskárna připojena.")});
    QVERIFY(shownErrors().isEmpty());
    QVERIFY(!Printer()->Printing());
    QVERIFY(!PrintForm->PrintPanel->isVisible());
    QVERIFY(!PrintForm->isVisible());
    // The job count is unchanged: nothing was queued.
    QCOMPARE(jobs().size(), before);
}

void TstPrint::printSettingsRunsSetupDialog()
{
    m_fx.start();
    QString seen;
    // Finds the modal dialog that the menu action opened, records its class and rejects it so that
    // the action returns.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    });
    ShownBoxes().clear();
    m_fx.form->Printsettings1->trigger();
    QVERIFY(ShownBoxes().isEmpty());
    QCOMPARE(seen, QStringLiteral("QPageSetupDialog"));
}

void TstPrint::helpAndPreviewLinks()
{
    m_fx.start();
    QTest::mouseClick(PrintForm->Label4, Qt::LeftButton);
    // The help label opens the help address with "tisk.html" appended.
    QCOMPARE(m_fx.openedPages, QStringList{HelpPageAddress() + QStringLiteral("tisk.html")});
    m_fx.openedPages.clear();
    QTest::mouseClick(PrintForm->PrintPrew, Qt::LeftButton);
    // Without Output.bmp in TempDir, clicking the preview opens nothing.
    QVERIFY(m_fx.openedPages.isEmpty());
    writeFile(TempDir + QStringLiteral("Output.bmp"), "BM");
    QTest::mouseClick(PrintForm->PrintPrew, Qt::LeftButton);
    // Once the file exists, the click opens its local file URL.
    QCOMPARE(m_fx.openedPages, QStringList{QUrl::fromLocalFile(TempDir + QStringLiteral("Output.bmp")).toString()});
}

void TstPrint::defaultPrinterNotFirst()
{
    QVERIFY(TestPrintServer()->addQueue(QStringLiteral("ZPDF")));
    // Makes the added queue the server's default.
    QVERIFY(QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("ZPDF")}) == 0);
    m_fx.start();
    QCOMPARE(PrintForm->ListBox1->count(), 2);
    QCOMPARE(PrintForm->ListBox1->item(1)->text(), QStringLiteral("ZPDF"));
    // The default printer's row is preselected.
    QCOMPARE(PrintForm->SelectedPrinter(), 1);
    // A chosen entry is the printer of the job.
    PrintForm->ListBox1->setCurrentRow(0);
    m_fx.form->Listofitems1->trigger();
    const qsizetype before = jobs().size();
    PrintForm->SpeedButton1->click();
    QVERIFY(!printedPdf(before).isEmpty());
    QVERIFY(jobsOn(kQueue).contains(jobs().last().id));
    // Makes kQueue the default again for the tests that follow.
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-d"), kQueue});
}

int main(int argc, char** argv)
{
    TstPrint test;
    // The test object runs with the print server started on kQueue.
    return RunPrintServerTests(argc, argv, &test, kQueue);
}

#include "tst_print.moc"
