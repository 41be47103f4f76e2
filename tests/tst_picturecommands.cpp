// Giving the open card a picture: the file dialog, the clipboard, dropped files, removal,
// and the 4:3 layout of the picture box.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QtTest>

namespace {
// A picture file of one colour in the given format.
QString writePicture(const QTemporaryDir& dir, const QString& name, const char* format, QSize size, QColor color)
{
    // The format is passed separately from the name, so a file's extension can disagree with its
    // contents, as with a bitmap named b.png. A file that cannot be written aborts the whole run.
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    const QString path = dir.path() + u'/' + name;
    if (!img.save(path, format, 95))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool near(QColor a, QColor b)
{
    // A tolerance below 8 in each channel absorbs JPEG loss and the blending of scaling.
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

// The header of a Windows bitmap stored top row first (a negative height), as many programs
// write it; 8 bits a pixel with a palette of red and blue.
QByteArray topDownBitmapHeader(int width, int height, int bits)
{
    // Rows are padded to whole 4-byte words. For example, 400 pixels at 24 bits gives (9600 + 31)
    // / 32 * 4 = 1200 bytes, and at 8 bits gives 400.
    const quint32 stride = quint32(width * bits + 31) / 32 * 4;
    const quint32 colours = bits == 8 ? 2 : 0;
    // Pixel data begins after the 14-byte file header, the 40-byte info header, and 4 bytes for
    // each palette entry. That is 62 for 8 bits and 54 otherwise.
    const quint32 offset = 54 + 4 * colours;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(offset + stride * quint32(height)) << quint32(0) << offset;
    // The height is written negative, so the first row stored is the top one.
    out << quint32(40) << qint32(width) << qint32(-height) << quint16(1) << quint16(bits);
    out << quint32(0) << quint32(stride * quint32(height)) << qint32(2835) << qint32(2835) << colours << quint32(0);
    // Entry 0 is the red one and entry 1 the blue one, matching the indices topDownBitmap writes.
    if (colours)
        out << quint32(0x00c80000) << quint32(0x000000c8);
    return bytes;
}

// Such a bitmap, its upper half red and its lower half blue.
QByteArray topDownBitmap(int width, int height, int bits)
{
    QByteArray bytes = topDownBitmapHeader(width, height, bits);
    const int stride = (width * bits + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        // Because rows are stored top first, the first height / 2 rows form the upper, red half.
        const bool upper = y < height / 2;
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                row[x] = upper ? 0 : 1;
            } else {
                // The byte offset is 3 per pixel at 24 bits and 4 at 32. The fourth byte and green
                // stay zero.
                char* pixel = row.data() + x * bits / 8;  // blue, green, red
                pixel[0] = char(upper ? 0 : 200);
                pixel[2] = char(upper ? 200 : 0);
            }
        }
        bytes += row;
    }
    return bytes;
}
}  // namespace

class TstPictureCommands : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_fx.tearDown(); }

    void chooseByExtension_data();
    void chooseByExtension();
    void missingFile();
    void brokenFiles_data();
    void brokenFiles();
    void pictureReachesArchiveAndUndo();
    void paste();
    void removeTwice();
    void dropInOrder();
    void dropAnswers_data();
    void dropAnswers();
    void dropOnTheText();
    void dropWithoutCard();
    void dropLongPath();
    void dialogAndPopup();
    void dialogWalksFolders();
    void pictureBoxLayout_data();
    void pictureBoxLayout();
    void topDownBitmap_data();
    void topDownBitmap();
    void topDownBitmapOverTheLimit();

private:
    // The card's working bitmap lives in TempDir as CardName followed by "1.bmp". The archive
    // stores it under the same name, for example Karta1.bmp.
    QString pictureFile() const { return TempDir + CardName + "1.bmp"; }
    QImage working() const { return QImage(pictureFile(), "BMP"); }
    MainWindowFixture m_fx;
    std::unique_ptr<QTemporaryDir> m_src;
};

void TstPictureCommands::init()
{
    // Each test starts with Karta open, holding a one-key table and the text "text". The list is
    // refreshed so openEntry can find the new card.
    m_fx.setUp();
    m_fx.start();
    m_src = std::make_unique<QTemporaryDir>();
    m_fx.makeCard("Karta", {{"Karta.tbl", "a=1\r\n"}, {"Karta.txt", "text"}});
    m_fx.form->List->Update();
    m_fx.openEntry("Karta.tvn");
    QVERIFY(CardOpen);
}

void TstPictureCommands::chooseByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("loaded");
    // Extensions match regardless of case, and .jpeg counts as JPG. A .png is refused even when it
    // holds a bitmap, so the choice rests on the name, not the contents.
    QTest::newRow(".jpg") << "p.jpg" << QByteArray("JPG") << true;
    QTest::newRow(".JPG") << "p.JPG" << QByteArray("JPG") << true;
    QTest::newRow(".Jpeg") << "p.Jpeg" << QByteArray("JPG") << true;
    QTest::newRow(".bmp") << "p.bmp" << QByteArray("BMP") << true;
    QTest::newRow(".BMP") << "p.BMP" << QByteArray("BMP") << true;
    QTest::newRow(".png, any file") << "p.png" << QByteArray("PNG") << false;
    QTest::newRow("a bitmap named .png") << "b.png" << QByteArray("BMP") << false;
}

void TstPictureCommands::chooseByExtension()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, loaded);
    const QString path = writePicture(*m_src, name, format, {640, 480}, QColor(200, 20, 20));
    m_fx.form->ImageSelect(path);
    QVERIFY(ShownBoxes().isEmpty());
    // The card is marked modified even when the file is refused and the placeholder picture is
    // shown.
    QVERIFY(CardModified);
    QCOMPARE(QFileInfo::exists(pictureFile()), loaded);
    if (!loaded) {
        QCOMPARE(m_fx.form->Image1->Picture(), QImage(":/NSELECT.bmp"));
        return;
    }
    const QImage written = working();
    // The 640 x 480 picture is scaled to the 320 x 240 working size.
    QCOMPARE(written.size(), QSize(320, 240));
    QVERIFY(near(written.pixelColor(0, 0), QColor(200, 20, 20)));
    QVERIFY(near(written.pixelColor(319, 239), QColor(200, 20, 20)));
    // An uncompressed bitmap of 24 bits.
    const QByteArray bytes = readFile(pictureFile());
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    // In the bitmap header, byte 28 holds the bits per pixel and byte 30 the compression, where 0
    // means uncompressed.
    QCOMPARE(int(bytes.at(28)), 24);
    QCOMPARE(int(bytes.at(30)), 0);
    QCOMPARE(m_fx.form->Image1->Picture().size(), QSize(320, 240));
}

void TstPictureCommands::missingFile()
{
    m_fx.form->ImageSelect(m_src->path() + "/none.jpg");
    QCOMPARE(shownMessages(), QStringList{"Soubor nenalezen!"});
    QVERIFY(!CardModified);
}

void TstPictureCommands::brokenFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a broken JPEG") << "broken.jpg";
    QTest::newRow("no bitmap") << "text.bmp";
}

void TstPictureCommands::brokenFiles()
{
    QFETCH(QString, name);
    // A good picture is loaded first, so there is a working file to compare against after the
    // failure.
    m_fx.form->ImageSelect(writePicture(*m_src, "good.bmp", "BMP", {320, 240}, Qt::green));
    const QByteArray before = readFile(pictureFile());
    writeFile(m_src->path() + u'/' + name, "this is no picture at all");
    CardModified = false;
    // Guarded turns the thrown error into a shown error. The card still counts as modified, while
    // the working file and the shown picture keep the green picture.
    Guarded([&] { m_fx.form->ImageSelect(m_src->path() + u'/' + name); });
    QCOMPARE(shownErrors().size(), 1);
    QVERIFY(CardModified);
    QCOMPARE(readFile(pictureFile()), before);
    QVERIFY(near(m_fx.form->Image1->Picture().pixelColor(5, 5), Qt::green));
}

void TstPictureCommands::pictureReachesArchiveAndUndo()
{
    m_fx.form->ImageSelect(writePicture(*m_src, "a.bmp", "BMP", {800, 600}, Qt::blue));
    // Saving the card puts the working bitmap into the archive. Undo later brings back exactly
    // those bytes and clears the modified flag.
    Guarded([this] { m_fx.form->SpeedButton3Click(); });
    const QByteArray stored = archiveMembers(CardPath).value("Karta1.bmp");
    QCOMPARE(stored, readFile(pictureFile()));
    m_fx.form->ImageSelect(writePicture(*m_src, "b.jpg", "JPG", {800, 600}, Qt::red));
    QVERIFY(near(working().pixelColor(5, 5), Qt::red));
    Guarded([this] { m_fx.form->Undo1Click(); });
    QCOMPARE(readFile(pictureFile()), stored);
    QVERIFY(near(m_fx.form->Image1->Picture().pixelColor(5, 5), Qt::blue));
    QVERIFY(!CardModified);
}

void TstPictureCommands::paste()
{
    // Text on the clipboard is ignored: no file is written and nothing is modified.
    QGuiApplication::clipboard()->setText("only text");
    m_fx.form->Nastzeschrnky1Click();
    QVERIFY(!QFileInfo::exists(pictureFile()));
    QVERIFY(!CardModified);
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255));
    QGuiApplication::clipboard()->setImage(img);
    // This time the paste goes through the menu action rather than the handler.
    m_fx.form->Nastzeschrnky1->trigger();
    QVERIFY(CardModified);
    const QImage written = working();
    // Fitted into 320 x 240, a square can only fill the full height, so column 0 is in the white
    // margin and the centre column 160 is blue.
    QCOMPARE(written.size(), QSize(320, 240));
    // A square picture spans the full height: white at the sides.
    QCOMPARE(written.pixelColor(0, 120), QColor(Qt::white));
    QCOMPARE(written.pixelColor(160, 120), QColor(0, 0, 255));
    QCOMPARE(m_fx.form->Image1->Picture().pixelColor(160, 120), QColor(0, 0, 255));
}

void TstPictureCommands::removeTwice()
{
    m_fx.form->ImageSelect(writePicture(*m_src, "a.bmp", "BMP", {320, 240}, Qt::green));
    CardModified = false;
    m_fx.form->Odstranitobrzek2->trigger();
    QVERIFY(!QFileInfo::exists(pictureFile()));
    QCOMPARE(m_fx.form->Image1->Picture(), QImage(":/NSELECT.bmp"));
    QVERIFY(CardModified);
    CardModified = false;
    // A second removal through the other action finds no picture, and neither marks the card nor
    // shows a box.
    m_fx.form->Odstranitobrzek1->trigger();
    QVERIFY(!CardModified);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstPictureCommands::dropInOrder()
{
    const QString text = m_src->path() + "/nový text.txt";
    // The byte \xe1 is read in an 8-bit code page, where the test expects it as á, and the CR LF
    // ends up as \n in the field.
    writeFile(text, "z\xe1pis\r\n");
    const QStringList files{text, writePicture(*m_src, "p.jpg", "JPG", {400, 300}, Qt::red),
                            writePicture(*m_src, "p.bmp", "BMP", {400, 300}, Qt::blue)};
    QueueBoxAnswer(true);
    CardModified = false;
    // Files are handled in the order given. The only question concerns the text file, and of the
    // two pictures the later blue one remains.
    m_fx.form->WMDropFiles(files);
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Opravdu chcete nahradit text souborem \"nový text.txt\" ?")});
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("zápis\n"));
    QVERIFY(near(working().pixelColor(5, 5), Qt::blue));
    QVERIFY(CardModified);
}

void TstPictureCommands::dropAnswers_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("after");
    // An empty field is replaced without asking. In every case the GIF is not taken as a picture.
    QTest::newRow("empty text: no question") << "" << false << false << "new";
    QTest::newRow("No keeps the text") << "old" << false << true << "old";
    QTest::newRow("Yes replaces it") << "old" << true << true << "new";
}

void TstPictureCommands::dropAnswers()
{
    QFETCH(QString, before);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(QString, after);
    m_fx.form->Memo1->setPlainText(before);
    // The upper-case .TXT extension is still read as text.
    writeFile(m_src->path() + "/a.TXT", "new");
    writeFile(m_src->path() + "/a.gif", "GIF89a");
    QueueBoxAnswer(answer);
    m_fx.form->WMDropFiles({m_src->path() + "/a.TXT", m_src->path() + "/a.gif"});
    QCOMPARE(shownMessages().size(), asked ? 1 : 0);
    QCOMPARE(m_fx.form->Memo1->toPlainText(), after);
    QVERIFY(!QFileInfo::exists(pictureFile()));
}

void TstPictureCommands::dropOnTheText()
{
    // Dropped on the text field, the file goes to the window's drop handling, not into the text.
    const QString path = writePicture(*m_src, "a.bmp", "BMP", {320, 240}, Qt::red);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Events go to the viewport, where QPlainTextEdit would otherwise take the drop itself. The
    // text "text" from init must stay untouched.
    QWidget* target = m_fx.form->Memo1->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("text"));
    QVERIFY(near(working().pixelColor(5, 5), Qt::red));
}

void TstPictureCommands::dropWithoutCard()
{
    // The card is marked closed and the controls refreshed without closing anything. A drop then
    // changes neither the text nor the picture and asks nothing.
    CardOpen = false;
    UpdateCardControls();
    const QString before = m_fx.form->Memo1->toPlainText();
    writeFile(m_src->path() + "/a.txt", "new");
    m_fx.form->WMDropFiles({m_src->path() + "/a.txt", writePicture(*m_src, "a.bmp", "BMP", {320, 240}, Qt::red)});
    QCOMPARE(m_fx.form->Memo1->toPlainText(), before);
    QVERIFY(!QFileInfo::exists(pictureFile()));
    QVERIFY(ShownBoxes().isEmpty());
}

void TstPictureCommands::dropLongPath()
{
    // A path of far more than 254 characters is the file dropped, not a cut-off name.
    QString dir = m_src->path();
    // Folders of 60 characters are nested until the path reaches at least 300 characters.
    while (dir.size() < 300)
        dir += "/" + QString(60, u'd');
    QVERIFY(QDir().mkpath(dir));
    // The picture is written at a short path and then moved into the deep folder.
    const QString path = writePicture(*m_src, "tmp.bmp", "BMP", {320, 240}, Qt::red);
    QVERIFY(QFile::rename(path, dir + "/picture.bmp"));
    m_fx.form->WMDropFiles({dir + "/picture.bmp"});
    QVERIFY(ShownBoxes().isEmpty());
    QVERIFY(near(working().pixelColor(5, 5), Qt::red));
}

void TstPictureCommands::dialogAndPopup()
{
    const QString path = writePicture(*m_src, "a.jpeg", "JPG", {320, 240}, Qt::red);
    // The scripted file-open box returns this path. A null QVariant later plays Cancel.
    QueueBoxAnswer(path);
    m_fx.form->Pidatobrzek1->trigger();
    QCOMPARE(ShownBoxes().size(), 1);
    QCOMPARE(ShownBoxes().at(0).kind, ShownBox::FileOpen);
    QCOMPARE(ShownBoxes().at(0).caption, QStringLiteral("Vyberte obrázek"));
    QCOMPARE(m_fx.form->OpenDLGPic->FilterLabels(),
             (QStringList{"Obrázky JPG, BMP", "JPEG Obrázky", "BMP Obrázky", "Všechny soubory"}));
    QVERIFY(QFileInfo::exists(pictureFile()));
    // Cancel does nothing.
    CardModified = false;
    QueueBoxAnswer(QVariant());
    m_fx.form->Vybratobrzek1->trigger();
    QVERIFY(!CardModified);
}

namespace {
// The names the dialog lists in its folder, as the user sees them.
QStringList listed(QFileDialog* dialog)
{
    // The list view is looked up by its object name inside the widget-based dialog. An empty list
    // when it is missing lets QTRY_COMPARE keep retrying. Sorting removes the model's order from
    // the comparison.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    if (!view)
        return names;
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        names << view->model()->index(i, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Runs steps inside the open dialog; a failed step closes it, so the test ends.
void inDialog(const std::function<void(QFileDialog*)>& steps)
{
    // A zero-delay timer runs the steps once the dialog's modal loop has started. A failed QVERIFY
    // only leaves the lambda, so the dialog is rejected to let the test go on.
    QTimer::singleShot(0, [steps] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        steps(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

void typeName(QFileDialog* dialog, const QString& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, name);
    // Return either enters a typed folder or accepts a typed file.
    QTest::keyClick(edit, Qt::Key_Return);
}
}  // namespace

void TstPictureCommands::dialogWalksFolders()
{
    const QString start = m_src->path();
    QVERIFY(QDir(start).mkdir("sub"));
    writePicture(*m_src, "sub/inner.jpg", "JPG", {320, 240}, Qt::blue);
    writePicture(*m_src, "p.jpg", "JPG", {320, 240}, Qt::red);
    writeFile(start + "/plain", "no extension");
    writeFile(start + "/x.png", "png");
    // Real dialogs are shown until the flag is set back after Image1Click.
    SetScriptedBoxes(false);
    bool walked = false;
    inDialog([&](QFileDialog* dialog) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QStringList labels;
        for (int i = 0; i < types->count(); ++i)
            labels << types->itemText(i);
        QCOMPARE(labels, m_fx.form->OpenDLGPic->FilterLabels());
        dialog->setDirectory(start);
        // Folders are always listed, whatever the filter.
        QTRY_COMPARE(listed(dialog), (QStringList{"p.jpg", "sub"}));
        // Index 3 is the last filter, "Všechny soubory".
        dialog->selectNameFilter(dialog->nameFilters().at(3));
        // "Všechny soubory": every file, with or without an extension.
        QTRY_COMPARE(listed(dialog), (QStringList{"p.jpg", "plain", "sub", "x.png"}));
        // Typing a folder name and pressing Return walks into it rather than closing the dialog.
        typeName(dialog, "sub");
        QTRY_COMPARE(QDir(dialog->directory()).canonicalPath(), QDir(start + "/sub").canonicalPath());
        QTRY_COMPARE(listed(dialog), QStringList{"inner.jpg"});
        walked = true;
        typeName(dialog, "inner.jpg");
    });
    // Nothing is listed before the dialog is first shown.
    QVERIFY(!m_fx.form->OpenDLGPic->IsMade());
    // Opens the real dialog; the steps queued by inDialog run inside it and finally choose
    // inner.jpg.
    m_fx.form->Image1Click();
    SetScriptedBoxes(true);
    QVERIFY(walked);
    QVERIFY(near(working().pixelColor(160, 120), Qt::blue));

    // The name completer may open its list late, once a folder is read; without the dialog
    // on the screen the list stays shut.
    QCompleter* completer =
        m_fx.form->OpenDLGPic->Dialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->completer();
    QVERIFY(completer);
    QVERIFY(!completer->popup()->isVisible());
    completer->setCompletionPrefix(QStringLiteral("i"));
    completer->complete();
    // The wait gives any late folder read the chance to open the popup.
    QTest::qWait(50);
    QVERIFY(!completer->popup()->isVisible());
}

void TstPictureCommands::pictureBoxLayout_data()
{
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("picture");
    // For example, box 400 x 240: height 240 gives width 320, left (400 - 320) / 2 = 40. Box 320 x
    // 300: width 320 gives height 240, top 30. Box 300 x 151: height 151 gives width 201, left 50.
    QTest::newRow("400 x 240") << QSize(400, 240) << QRect(40, 0, 320, 240);
    QTest::newRow("320 x 300") << QSize(320, 300) << QRect(0, 30, 320, 240);
    QTest::newRow("321 x 240") << QSize(321, 240) << QRect(0, 0, 320, 240);
    QTest::newRow("320 x 240") << QSize(320, 240) << QRect(0, 0, 320, 240);
    QTest::newRow("300 x 151") << QSize(300, 151) << QRect(50, 0, 201, 151);
}

void TstPictureCommands::pictureBoxLayout()
{
    QFETCH(QSize, box);
    QFETCH(QRect, picture);
    TForm1* f = m_fx.form.get();
    // The height is set before the width, and Panel10 must end up exactly the requested box.
    f->Splitter1->MoveTo(box.height());
    f->Splitter2->MoveTo(box.width());
    QCOMPARE(f->Panel10->size(), box);
    // The picture is laid out again only when the splitter reports a move.
    emit f->Splitter2->Moved();
    QCOMPARE(f->Image1->geometry(), picture);
}

void TstPictureCommands::topDownBitmap_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("bits");
    // Four roads times three depths make twelve cases.
    for (const char* road : {"card opened", "chosen", "pasted", "dropped"})
        for (const int bits : {24, 32, 8})
            QTest::addRow("%s, %d bits", road, bits) << QString::fromLatin1(road) << bits;
}

void TstPictureCommands::topDownBitmap()
{
    // Read the right way up on every road, in the picture box and in the card's bitmap.
    QFETCH(QString, road);
    QFETCH(int, bits);
    const QByteArray bitmap = ::topDownBitmap(400, 300, bits);
    const QString path = m_src->path() + "/obraz.bmp";
    writeFile(path, bitmap);
    if (road == "card opened") {
        // On this road the bitmap is the card's own stored picture, so opening it marks nothing
        // modified and no working file is checked.
        m_fx.makeCard("Obraz", {{"Obraz.tbl", "a=1\r\n"}, {"Obraz.txt", "popis"}, {"Obraz1.bmp", bitmap}});
        m_fx.form->List->Update();
        m_fx.openEntry("Obraz.tvn");
        QVERIFY(CardOpen);
        QCOMPARE(CardName, QStringLiteral("Obraz"));
        QVERIFY(m_fx.form->windowTitle().endsWith(QStringLiteral(") Obraz")));
        QCOMPARE(m_fx.form->Memo1->toPlainText(), QStringLiteral("popis"));
    } else if (road == "chosen") {
        QueueBoxAnswer(path);
        m_fx.form->Vybratobrzek1->trigger();
    } else if (road == "pasted") {
        // The clipboard takes ownership of the data, which holds both the raw bitmap bytes and a
        // decoded image. It is cleared afterwards so no later test sees it.
        auto* data = new QMimeData;
        data->setData("image/bmp", bitmap);
        data->setImageData(QImage::fromData(bitmap, "BMP"));
        QGuiApplication::clipboard()->setMimeData(data);
        m_fx.form->Nastzeschrnky1->trigger();
        QGuiApplication::clipboard()->clear();
    } else {
        Guarded([&] { m_fx.form->WMDropFiles({path}); });
    }
    QCOMPARE(shownErrors(), QStringList());
    const QImage shown = m_fx.form->Image1->Picture();
    // Red near the top and blue near the bottom of the shown picture prove the rows were not
    // flipped.
    QVERIFY(near(shown.pixelColor(shown.width() / 2, 2), QColor(200, 0, 0)));
    QVERIFY(near(shown.pixelColor(shown.width() / 2, shown.height() - 3), QColor(0, 0, 200)));
    if (road != "card opened") {
        QVERIFY(CardModified);
        // The working bitmap is 320 x 240, so rows 2 and 237 lie just inside its top and bottom.
        QVERIFY(near(working().pixelColor(160, 2), QColor(200, 0, 0)));
        QVERIFY(near(working().pixelColor(160, 237), QColor(0, 0, 200)));
    }
}

void TstPictureCommands::topDownBitmapOverTheLimit()
{
    // Counted by the magnitude of its height, and refused on its header's word.
    const QString path = m_src->path() + "/obraz.bmp";
    // Only a header is written. 20000 x 10001 = 200,020,000 pixels exceeds 200 megapixels, so the
    // file is refused before any pixel data is read, and the working file stays as it was.
    writeFile(path, topDownBitmapHeader(20000, 10001, 24));
    const QByteArray before = readFile(pictureFile());
    Guarded([&] { m_fx.form->ImageSelect(path); });
    QCOMPARE(shownErrors(), QStringList{"Image of 20000 x 10001 pixels exceeds the supported 200 megapixels"});
    QCOMPARE(readFile(pictureFile()), before);
}

QTEST_MAIN(TstPictureCommands)
#include "tst_picturecommands.moc"
