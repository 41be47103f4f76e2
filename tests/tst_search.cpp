// Search by card names and by card contents, the search dialog, quick search and find next.

#include "Application.h"
#include "CardSearch.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "SevenZip.h"
#include "Shell.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit5.h"
#include "Unit6.h"
#include "VclErrors.h"
#include "WebSettings.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <optional>
#include <system_error>

#include <pthread.h>
#include <sys/stat.h>

namespace {

// Collects the texts of the dialog's result list, top to bottom. The tests compare it to lists in
// which a card's name repeats once for each of its matching lines.
QStringList results()
{
    QStringList items;
    for (int i = 0; i < FindForm->lBox->count(); ++i)
        items << FindForm->lBox->item(i)->text();
    return items;
}

// Every entry of a folder with its bytes and the identity of its file: a replaced file shows.
QMap<QString, QByteArray> folderState(const QString& dir)
{
    QMap<QString, QByteArray> state;
    // Hidden and System are included so dotfiles and special files such as FIFOs count too.
    // NoDotAndDotDot keeps "." and ".." out. Entries are keyed by name only, and subfolders are
    // not descended into.
    for (const QFileInfo& fi :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st {};
        ::stat(QFile::encodeName(fi.filePath()).constData(), &st);
        state.insert(fi.fileName(), readFile(fi.filePath()) + "|" + QByteArray::number(qulonglong(st.st_ino)) + "|"
                                        + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + "."
                                        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)));
    }
    return state;
}

// Overwrites the four bytes from at onward with v, least significant byte first. For example,
// 0x7FFFFFFF becomes FF FF FF 7F. The array must already hold at least at + 4 bytes.
void putLe32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// The archive's first member with its size declared as huge in both of its headers.
void declareFirstMemberHuge(const QString& archive)
{
    QByteArray zip = readFile(archive);
    // The first local header starts the file at byte 0. Its uncompressed size field lies at offset
    // 22, after the signature (4), version (2), flags (2), method (2), time (2), date (2), CRC (4)
    // and compressed size (4).
    putLe32(zip, 22, 0x7FFFFFFF);
    // A central directory entry has an extra two-byte "version made by" field, so its uncompressed
    // size sits at 24. indexOf finds the first entry, which is the first member's when the
    // directory lists members in archive order.
    putLe32(zip, zip.indexOf("PK\x01\x02") + 24, 0x7FFFFFFF);
    writeFile(archive, zip);
}

// Appends the low byte first, as every ZIP field is little-endian.
void appendLe16(QByteArray& b, quint16 v)
{
    b += char(v & 0xFF);
    b += char(v >> 8);
}

// Appends the low half and then the high half. For example, 0x04034b50 becomes 50 4B 03 04, the
// "PK\3\4" local header signature.
void appendLe32(QByteArray& b, quint32 v)
{
    appendLe16(b, quint16(v & 0xFFFF));
    appendLe16(b, quint16(v >> 16));
}

// Computes the bitwise, reflected CRC-32 used by ZIP. It starts from all ones and inverts at the
// end, so empty data gives 0. In the inner loop, 0u - (crc & 1) is all ones when the low bit is
// set and zero otherwise, so the polynomial is XORed in only then, with no branch.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// One member as it lies in an archive, its headers free to lie.
struct RawMember {
    // Written unchanged into both the local and the central header.
    QByteArray name;
    // The bytes exactly as they lie in the archive: raw deflate data when method is 8, plain bytes
    // when it is 0. Their length becomes the compressed size in both headers.
    QByteArray data;
    // ZIP method number, written as given: 0 is stored, 8 is deflate, and any other value is
    // written unchecked.
    quint16 method = 0;
    // General-purpose flag bits; bit 0 marks the member as encrypted.
    quint16 flags = 0;
    // Copied into both headers and never checked against data here, so a test can make it
    // disagree.
    quint32 crc = 0;
    // Independent of data's length. It is the one size field a test can use to declare a member
    // smaller or larger than its bytes.
    quint32 size = 0;  // declared inflated size
};

// Builds a consistent stored member: method 0, CRC computed from the data, and declared size equal
// to the real size. Tests then alter single fields to damage it.
RawMember stored(const QByteArray& name, const QByteArray& data)
{
    return {name, data, 0, 0, crc32(data), quint32(data.size())};
}

// Raw deflate data, as a ZIP member holds it.
QByteArray deflated(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9);  // 4-byte size, zlib header, data, Adler-32
    // Skipping 6 bytes at the front and 10 in all leaves just the deflate stream between the zlib
    // header and the checksum, which is the form a ZIP member with method 8 expects.
    return z.mid(6, z.size() - 10);
}

// A ZIP archive of the members, written byte by byte.
QByteArray zipOf(const QList<RawMember>& members)
{
    // Local headers, each followed by its name and data. Its length before each member is that
    // member's offset in the archive.
    QByteArray local;
    QByteArray central;
    for (const RawMember& m : members) {
        // Taken before anything of this member is appended, so it points at the member's
        // signature. The 32-bit cast limits these archives to 4 GiB, with no ZIP64 records.
        const quint32 offset = quint32(local.size());
        appendLe32(local, 0x04034b50);
        // Fields in order: version needed 20, flags, method, then time and date, both zero.
        for (quint16 v : {quint16(20), m.flags, m.method, quint16(0), quint16(0)})
            appendLe16(local, v);
        // CRC, compressed size taken from the real data length, and the declared size. Only the
        // CRC and the declared size can disagree with the data.
        for (quint32 v : {m.crc, quint32(m.data.size()), m.size})
            appendLe32(local, v);
        appendLe16(local, quint16(m.name.size()));
        // Extra field length 0, so name and data follow directly.
        appendLe16(local, 0);
        local += m.name + m.data;
        appendLe32(central, 0x02014b50);
        // Version made by and version needed are both 20, followed by flags, method, time and
        // date.
        for (quint16 v : {quint16(20), quint16(20), m.flags, m.method, quint16(0), quint16(0)})
            appendLe16(central, v);
        for (quint32 v : {m.crc, quint32(m.data.size()), m.size})
            appendLe32(central, v);
        // Name length, then extra field length, comment length, starting disk and internal
        // attributes, all zero.
        for (quint16 v : {quint16(m.name.size()), quint16(0), quint16(0), quint16(0), quint16(0)})
            appendLe16(central, v);
        appendLe32(central, 0);
        // Points back at the local header recorded above, which is how a reader finds the member's
        // data from the directory.
        appendLe32(central, offset);
        central += m.name;
    }
    // The central directory starts right after the last member's data, which is why its offset
    // written below is local.size().
    QByteArray zip = local + central;
    appendLe32(zip, 0x06054b50);
    // Disk numbers zero, then the entry counts on this disk and in total. Counts are truncated to
    // 16 bits, so 10001 members fit.
    for (quint16 v : {quint16(0), quint16(0), quint16(members.size()), quint16(members.size())})
        appendLe16(zip, v);
    appendLe32(zip, quint32(central.size()));
    appendLe32(zip, quint32(local.size()));
    // No archive comment, so the end record is exactly the archive's last 22 bytes.
    appendLe16(zip, 0);
    return zip;
}

// A ZIP archive of count empty stored members.
QByteArray manyMembers(int count)
{
    // Names run m0, m1, and so on. Each member is empty, so its CRC is 0 and the archive grows
    // only by headers.
    QList<RawMember> members;
    for (int i = 0; i < count; ++i)
        members << stored("m" + QByteArray::number(i), QByteArray());
    return zipOf(members);
}

// As the user does it: the first click selects, the second makes it a double click.
void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

}  // namespace

// A Qt Test class. Each private slot runs as one test, a slot ending in _data supplies the rows
// for the slot of the same name, and init and cleanup run around every row.
class TstSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Tears the fixture down after each row, so no card, setting or window state carries over into
    // the next row.
    void cleanup() { m_fx.tearDown(); }

    void matchRule_data();
    void matchRule();
    void dialogAtStart();
    void namesScope_data();
    void namesScope();
    void contentsScope_data();
    void contentsScope();
    void noCards();
    void manyCardsInOrder();
    void membersInFlightBounded_data();
    void membersInFlightBounded();
    void searchesWhatIsSaved_data();
    void searchesWhatIsSaved();
    void findNextStepsThroughHits();
    void reopenedDialogKeepsResults();
    void quickSearchInOtherCase();
    void findNextClosesHiddenDialog();
    void resultOfDeletedCard();
    void recolouredBySettings();
    void damagedCard_data();
    void damagedCard();
    void damagedMemberReadAsTheOpenReadsIt_data();
    void damagedMemberReadAsTheOpenReadsIt();
    void noWorkerThread_data();
    void noWorkerThread();
    void nextPastTheLastCard_data();
    void nextPastTheLastCard();
    void longSearchText_data();
    void longSearchText();
    void resultsViewKeysStayInResults();
    void advancedSearchButtonIsBold();
    void progressMovesOnlyWhenItsLookChanges();

private:
    // Runs check once the dialog shows modally, then closes it; counts the showings.
    void whenShown(std::function<void()> check);
    // Checks the contents radio button, or the names button when names is true, sets the dialog's
    // text and clicks SpeedButton2. The tests read the results right after this click.
    void search(const QString& text, bool names = false);
    // The window manager's part after a dialog: the main window is active again.
    void activateMain();
    void wordCards();
    // Set up and started in init, torn down in cleanup.
    MainWindowFixture m_fx;
    // Reset to 0 in init, so each test counts only its own dialog showings.
    int m_shown = 0;
};

void TstSearch::init()
{
    // The main window is shown and made active so that key clicks and F3 reach it. A QVERIFY that
    // fails here ends the test row before it runs.
    m_fx.setUp();
    m_fx.start();
    m_fx.form->show();
    QApplication::setActiveWindow(m_fx.form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_fx.form.get()));
    m_shown = 0;
}

void TstSearch::whenShown(std::function<void()> check)
{
    // A zero timer fires on the next event loop pass. While the dialog is modal, that is the
    // dialog's own loop, so check runs with the dialog on screen. If no modal loop starts, the
    // timer fires at the next event processing, finds the dialog hidden and counts nothing. This
    // is how tests assert that m_shown stays 0.
    QTimer::singleShot(0, this, [this, check] {
        if (!FindForm->isVisible())
            return;
        ++m_shown;
        check();
        // check may already have closed the dialog, by Escape or by opening a hit, so it is closed
        // only if still visible.
        if (FindForm->isVisible())
            FindForm->close();
    });
}

void TstSearch::activateMain()
{
    QApplication::setActiveWindow(m_fx.form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_fx.form.get()));
}

void TstSearch::search(const QString& text, bool names)
{
    (names ? FindForm->InNam : FindForm->InFil)->setChecked(true);
    // The text is set before the click, so the search runs on exactly this text in the scope just
    // checked.
    FindForm->Edit1->setText(text);
    FindForm->SpeedButton2->click();
}

// A twice, B once, C never.
void TstSearch::wordCards()
{
    m_fx.makeCard("A", {{"A.txt", "slovo\r\nnic\r\nzase slovo"}, {"A.tbl", "k=v\r\n"}});
    m_fx.makeCard("B", {{"B.tbl", "slovo=1\r\n"}});
    m_fx.makeCard("C", {{"C.txt", "nic"}});
    // The card list is updated after the archives are written, so it holds the new cards before
    // any search.
    m_fx.form->List->Update();
}

void TstSearch::matchRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("lines");
    // Each row gives a text, a search key and the expected number of matching lines, not
    // occurrences.
    QTest::newRow("capitals find small letters") << "pes\r\nkočka"
                                                 << "PES" << 1;
    QTest::newRow("accented small finds capital") << "ČAJ"
                                                  << "čaj" << 1;
    QTest::newRow("every Czech letter folds") << "ěščřžýáíéúůďťňó"
                                              << "ĚŠČŘŽÝÁÍÉÚŮĎŤŇÓ" << 1;
    QTest::newRow("and those of the neighbours") << "ľĺŕôäłąęśźżńőű"
                                                 << "ĽĹŔÔÄŁĄĘŚŹŻŃŐŰ" << 1;
    // Accents are not stripped: "cas" and "čas" are different words.
    QTest::newRow("a letter is not its base letter") << "cas"
                                                     << "čas" << 0;
    QTest::newRow("ß has no capital here") << "straße"
                                           << "STRASSE" << 0;
    QTest::newRow("÷ is no small ×") << "÷"
                                     << "×" << 0;
    // "pes" occurs three times but on two lines, so the count is 2.
    QTest::newRow("a line counts once") << "pes pes\r\npes"
                                        << "pes" << 2;
    // LF, lone CR and CRLF all break lines, giving the lines a, b, a, a; three of them hold "A".
    QTest::newRow("LF and lone CR end lines") << "a\nb\ra\r\na"
                                              << "A" << 3;
    // Nothing after the NUL is searched, so only the first "a" counts.
    QTest::newRow("NUL ends the text") << QStringLiteral("a") + QChar(0) + "a"
                                       << "a" << 1;
    // The key may span the "=" between a table row's key and value, so rows are matched as whole
    // lines.
    QTest::newRow("across key, = and value") << "barva=modrá\r\n"
                                             << "VA=MO" << 1;
    QTest::newRow("= in every row") << "a=1\r\nb=2\r\nc\r\n"
                                    << "=" << 2;
    // Two blanks in the key do not match one blank in the text.
    QTest::newRow("blanks count") << "a b"
                                  << "a  b" << 0;
    QTest::newRow("blank matches blank") << "a b"
                                         << "A B" << 1;
    // An empty key gives 0 lines rather than every line.
    QTest::newRow("empty key matches nothing") << "abc"
                                               << "" << 0;
    QTest::newRow("key at the very end") << "xx\r\nyy"
                                         << "y" << 1;
}

void TstSearch::matchRule()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, lines);
    // The text is encoded as Windows-1250, as card files hold it, so the case folding checked here
    // works on bytes of that code page.
    QByteArray bytes = ToCp1250(text);
    QCOMPARE(MatchingLines(bytes, SearchKey(key)), lines);
}

void TstSearch::dialogAtStart()
{
    QCOMPARE(FindForm->windowTitle(), QStringLiteral("Najít soubor"));
    QCOMPARE(FindForm->size(), QSize(271, 224));
    QVERIFY(FindForm->InFil->isChecked());
    QVERIFY(!FindForm->InNam->isChecked());
    QCOMPARE(FindForm->Label7->text(), QStringLiteral("Hledat:"));
    QVERIFY(FindForm->Panel2->isHidden());
    // The results panel lies exactly where the query panel does, so switching between the two does
    // not move anything in the dialog.
    QCOMPARE(FindForm->Panel2->geometry(), FindForm->Panel1->geometry());
    // Shown, the search box takes the quick-search text unless that is blank; Enter searches
    // and Esc closes, from the box and from a radio button.
    m_fx.makeCard("A", {{"A.txt", " x "}});
    m_fx.form->List->Update();
    // Two quick-search texts are tried. The all-blank one must leave the dialog box empty; " x "
    // must be taken unchanged, blanks included.
    for (const QString& quick : {QStringLiteral("   "), QStringLiteral(" x ")}) {
        m_fx.form->Edit2->setText(quick);
        QString shownText;
        // Inside the modal dialog, the box's text is recorded, Enter runs the search from the box,
        // and Escape pressed on a radio button closes the dialog.
        whenShown([&] {
            shownText = FindForm->Edit1->text();
            QTest::keyClick(FindForm->Edit1, Qt::Key_Return);
            QTest::keyClick(FindForm->InNam, Qt::Key_Escape);
        });
        m_fx.form->SpeedButton13->click();
        QCOMPARE(shownText, quick.trimmed().isEmpty() ? QString() : quick);
        QVERIFY(!FindForm->isVisible());
        // Closing brought back the query view and copied the box back.
        QCOMPARE(FindForm->Label7->text(), QStringLiteral("Hledat:"));
        QVERIFY(FindForm->Panel2->isHidden());
        QCOMPARE(FindForm->Edit1->text(), shownText);
        QCOMPARE(m_fx.form->Edit2->text(), shownText);
    }
    QCOMPARE(m_shown, 2);
    // Only the second pass searched a non-empty text, and A's note " x " matches it, so one hit
    // remains.
    QCOMPARE(results(), QStringList{"A.tvn"});
    QVERIFY(ShownBoxes().isEmpty());
    QStringList opened;
    // The handler records the address instead of opening a browser. It is removed right after the
    // click so later tests open nothing.
    SetOpenInBrowserHandler([&](const QString& address) { opened << address; });
    QTest::mouseClick(FindForm->Label4, Qt::LeftButton);
    SetOpenInBrowserHandler({});
    QCOMPARE(opened, QStringList{HelpPageAddress() + "hledani.html"});
    QVERIFY(opened.constFirst().endsWith("/gtivon/help/hledani.html"));
}

void TstSearch::namesScope_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("name in capitals") << "KARTA" << QStringList{"Karta.tvn"};
    QTest::newRow("accented capitals") << "JINÁ" << QStringList{"jiná.tvn"};
    // Every archive's name ends in .tvn, the damaged one included, and each card is listed once.
    QTest::newRow(".tvn finds each card once")
        << ".TVN" << QStringList{"jiná.tvn", "karel.tvn", "Karta.tvn", "vadná.tvn"};
    // Hits come in the card list's order, which here puts karel before Karta.
    QTest::newRow("list order") << "kar" << QStringList{"karel.tvn", "Karta.tvn"};
    QTest::newRow("empty text") << "" << QStringList{};
}

void TstSearch::namesScope()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    for (const QString name : {"Karta", "karel", "jiná"})
        m_fx.makeCard(name, {{name + ".txt", "karta"}});
    // Not even an archive: the names scope reads the list only.
    writeFile(m_fx.folder->file("FILES/vadná.tvn"), "garbage");
    m_fx.form->List->Update();
    // The quick-search box holds a different text, to show that the dialog's search copies its own
    // text back into it.
    m_fx.form->Edit2->setText("před");
    search(text, true);
    QCOMPARE(results(), found);
    QCOMPARE(FindForm->Label7->text(), "Nalezeno " + QString::number(found.size()) + " výsledků.");
    // Max counts all four list entries, including the damaged archive, and the bar ends on the
    // last of them.
    QCOMPARE(FindForm->Progress->Max(), 4);
    QCOMPARE(FindForm->Progress->Position(), 4);
    // After a search the box is hidden and the results panel takes its place.
    QVERIFY(FindForm->Edit1->isHidden());
    QVERIFY(!FindForm->Panel2->isHidden());
    QCOMPARE(m_fx.form->Edit2->text(), text);
    QVERIFY(ShownBoxes().isEmpty());
}

void TstSearch::contentsScope_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("two text lines and a row: three in a row")
        << "slovo" << QStringList{"A.tvn", "A.tvn", "A.tvn", "B.tvn"};
    QTest::newRow("one hit") << "zase" << QStringList{"A.tvn"};
    // A's table has two rows and B's has one; notes hold no "=".
    QTest::newRow("= hits every row") << "=" << QStringList{"A.tvn", "A.tvn", "B.tvn"};
    // Matches "barva=modrá" in A's table across the "=", in the other case of letters.
    QTest::newRow("key, = and value") << "RVA=MOD" << QStringList{"A.tvn"};
    // B's note member is named b.TXT, so its extension's case does not keep it out of the search.
    QTest::newRow("small accented finds capital") << "čaj" << QStringList{"B.tvn"};
    // "tvn" occurs only in the archive names, never inside a member.
    QTest::newRow("the name is no content") << "tvn" << QStringList{};
    QTest::newRow("empty text") << "" << QStringList{};
}

void TstSearch::contentsScope()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    m_fx.makeCard("A", {{"A.txt", ToCp1250("slovo jedna\r\nnic\r\nzase SLOVO")},
                        {"A.tbl", ToCp1250("klíč=slovo\r\nbarva=modrá\r\n")}});
    m_fx.makeCard("B", {{"b.TXT", ToCp1250("ČAJ a slovo")}, {"B.tbl", "x=1\r\n"}});
    // C's "slovo" lies in a member whose name does not end in .txt, and no row expects a hit for
    // C. Members named that way are not searched, and neither are pictures.
    m_fx.makeCard("C", {{"C1.bmp", solidBitmap(1, 2, 3)}, {"C.txt.old", "slovo"}});
    m_fx.form->List->Update();
    // A card is selected first so the test can show that the search leaves the selection alone.
    m_fx.form->List->SetItemIndex(1);
    search(text);
    QCOMPARE(results(), found);
    QCOMPARE(FindForm->Label7->text(), "Nalezeno " + QString::number(found.size()) + " výsledků.");
    QCOMPARE(FindForm->Progress->Max(), 3);
    QCOMPARE(FindForm->Progress->Position(), 3);
    // Nothing of the card list changed.
    QCOMPARE(m_fx.form->List->Count(), 3);
    QCOMPARE(m_fx.form->List->ItemIndex(), 1);
    // The search reads the archives in place: no card is opened and nothing is extracted into
    // TempDir.
    QVERIFY(!CardOpen);
    QVERIFY(QDir(TempDir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(ShownBoxes().isEmpty());
}

void TstSearch::noCards()
{
    search("x");
    QCOMPARE(FindForm->Label7->text(), QStringLiteral("Nalezeno 0 výsledků."));
    // With no cards, Max is 0 and the underlying QProgressBar stays at its minimum.
    QCOMPARE(FindForm->Progress->Max(), 0);
    QCOMPARE(FindForm->Progress->Position(), 0);
    QCOMPARE(FindForm->Progress->value(), FindForm->Progress->minimum());
    QVERIFY(results().isEmpty());
}

void TstSearch::manyCardsInOrder()
{
    // More cards than the workers may read ahead, one of them damaged: every card's hits
    // come in the cards' order, and the damaged card ends it where it lies.
    QStringList archives;
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0'));
        QByteArray text;
        // Card i gets i % 5 matching note lines, and its table row matches only when i % 3 is 0.
        // The two counts differ from card to card.
        for (int line = 0; line < i % 5; ++line)
            text += "x slovo\r\n";
        archives << m_fx.makeCard(name, {{name + ".txt", text}, {name + ".tbl", i % 3 ? "a=b\r\n" : "slovo=1\r\n"}});
    }
    // Card 140 is overwritten with bytes that are no archive.
    writeFile(archives.at(140), "garbage");
    // The third argument is the number of workers, here 2, far fewer than the 150 cards.
    TContentsSearch search(archives, SearchKey("SLOVO"), 2);
    for (int i = 0; i < 140; ++i) {
        // Next hands back the hits of the following card in list order, whichever worker read it.
        const TCardHits hits = search.Next();
        QCOMPARE(hits.note, i % 5);
        QCOMPARE(hits.table, i % 3 ? 0 : 1);
    }
    // The damaged card's error comes out of Next at its own place in the order, after all 140
    // earlier cards.
    QVERIFY_THROWS_EXCEPTION(ESevenZipError, search.Next());
}

void TstSearch::membersInFlightBounded_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("4 workers") << 4;
    QTest::newRow("64 workers") << 64;
}

void TstSearch::membersInFlightBounded()
{
    // Cards of two big members each, read by many more workers than there are cores: what the
    // readings may hold at once, by the sizes the cards declare, stays within the search's
    // budget, and every card's hits are found.
    QFETCH(int, workers);
    QByteArray text;
    // Grows numbered lines until the note holds at least 1 MiB, each line with one "slovo".
    while (text.size() < (1 << 20))
        text += "slovo " + QByteArray::number(text.size()) + "\r\n";
    // The table's single row is over 1 MiB long and holds no "slovo".
    const QString card = m_fx.makeCard("Velka", {{"Velka.txt", text}, {"Velka.tbl", "a=" + QByteArray(1 << 20, 'b')}});
    // Enough cards for every worker to take a run of them.
    const QStringList archives(32 * workers, card);
    // Each line ends in LF and holds the word once, so the expected note hits equal the LF count.
    const int lines = int(text.count('\n'));
    TContentsSearch search(archives, SearchKey("slovo"), workers);
    for (int i = 0; i < archives.size(); ++i) {
        const TCardHits hits = search.Next();
        QCOMPARE(hits.note, lines);
        QCOMPARE(hits.table, 0);
    }
    // The peak is compared with the search's byte budget. The failure message gives the peak in
    // MiB, shifted right by 20.
    QVERIFY2(search.PeakBytesInFlight() <= TContentsSearch::kBytesInFlight,
             qPrintable(QString::number(search.PeakBytesInFlight() >> 20) + " MiB held at once"));
}

void TstSearch::searchesWhatIsSaved_data()
{
    QTest::addColumn<bool>("hadPicture");
    QTest::newRow("picture removed, unsaved") << true;
    QTest::newRow("picture chosen, unsaved") << false;
}

void TstSearch::searchesWhatIsSaved()
{
    QFETCH(bool, hadPicture);
    QMap<QString, QByteArray> members{{"A.txt", ToCp1250("starý text")}, {"A.tbl", "k=v\r\n"}};
    if (hadPicture)
        members.insert("A1.bmp", solidBitmap(0, 0, 255));
    const QString archive = m_fx.makeCard("A", members);
    m_fx.makeCard("B", {{"B.txt", ToCp1250("starý")}});
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    // Card A stays open with unsaved changes to its text and picture, while the search has to read
    // the archive as it was saved.
    m_fx.form->Memo1->setPlainText(QStringLiteral("nový text"));
    if (hadPicture) {
        m_fx.form->Odstranitobrzek1Click();
    } else {
        const QString picture = m_fx.folder->file("red.bmp");
        writeFile(picture, solidBitmap(255, 0, 0));
        m_fx.form->ImageSelect(picture);
    }
    QVERIFY(CardModified);
    // A snapshot of TempDir, which holds the open card's files, so any rewrite by the search would
    // show.
    const auto before = folderState(TempDir);
    search(QStringLiteral("nový"));
    // "nový" exists only in the unsaved memo, so no card matches yet.
    QVERIFY(results().isEmpty());
    search(QStringLiteral("STARÝ"));
    QCOMPARE(results(), (QStringList{"A.tvn", "B.tvn"}));
    QCOMPARE(folderState(TempDir), before);
    QVERIFY(CardModified);
    QCOMPARE(CardName, QStringLiteral("A"));
    // Afterwards the archive holds the edited text, so this handler saved the open card.
    m_fx.form->SpeedButton3Click();
    const auto saved = archiveMembers(archive);
    QCOMPARE(saved.value("A.txt"), ToCp1250("nový text"));
    QCOMPARE(saved.contains("A1.bmp"), !hadPicture);
    if (!hadPicture)
        QCOMPARE(QImage::fromData(saved.value("A1.bmp")).pixelColor(160, 120), QColor(255, 0, 0));
    QVERIFY(ShownBoxes().isEmpty());
    // Cards as the program saves them are read by the module's direct road, not libzip's.
    const IArchiveModule module = LoadArchiveModule();
    const std::uint64_t direct = ArchivesReadDirectly(*module);
    search(QStringLiteral("nový"));
    QCOMPARE(results(), QStringList{"A.tvn"});
    // Two cards were searched and the direct read count rose by two, so the just-saved A took that
    // road too.
    QCOMPARE(ArchivesReadDirectly(*module) - direct, std::uint64_t(2));
}

void TstSearch::findNextStepsThroughHits()
{
    wordCards();
    // With AutoSave off, leaving a changed card asks whether to save it. The question is answered
    // below.
    AutoSave = false;
    TForm1* f = m_fx.form.get();
    // Esc empties the box.
    QTest::keyClicks(f->Edit2, "xyz");
    QTest::keyClick(f->Edit2, Qt::Key_Escape);
    QVERIFY(f->Edit2->text().isEmpty());
    QTest::keyClicks(f->Edit2, "slovo");
    whenShown([&] {
        QCOMPARE(results(), (QStringList{"A.tvn", "A.tvn", "B.tvn"}));
        QCOMPARE(FindForm->Label7->text(), QStringLiteral("Nalezeno 3 výsledků."));
        QVERIFY(!FindForm->Panel2->isHidden());
        QCOMPARE(FindForm->Edit1->text(), QStringLiteral("slovo"));
    });
    // Enter in the quick-search box runs the search and shows the dialog with its results.
    QTest::keyClick(f->Edit2, Qt::Key_Return);
    QCOMPARE(m_shown, 1);
    QCOMPARE(FindForm->Edit1->text(), QStringLiteral("slovo"));

    activateMain();
    // F3 goes to the first hit, A's first line, without showing the dialog.
    QTest::keyClick(f, Qt::Key_F3);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(FindForm->SelectedResult(), 0);
    // Changed in between: the second hit of A opens through the open command, with its question.
    f->Memo1->setPlainText("změna");
    // The queued answer "no" drops the memo change, so A is opened again from its archive with its
    // saved text.
    QueueBoxAnswer(false);
    QTest::keyClick(f, Qt::Key_F3);
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Uložit změny v \"A\" ?")});
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(f->Memo1->toPlainText(), QStringLiteral("slovo\nnic\nzase slovo"));
    // The third hit is B's table row, second in the list, and stepping to it shows no dialog.
    f->SpeedButton14->click();
    QCOMPARE(CardName, QStringLiteral("B"));
    QCOMPARE(f->List->ItemIndex(), 1);
    QCOMPARE(m_shown, 1);
    // Hits used up: the box empties and the dialog offers a new search.
    whenShown([&] {
        QVERIFY(FindForm->Edit1->isVisible());
        QVERIFY(FindForm->Edit1->text().isEmpty());
        QVERIFY(FindForm->Panel2->isHidden());
        QCOMPARE(FindForm->Label7->text(), QStringLiteral("Hledat:"));
    });
    // With every hit used, this action opens the dialog empty and in its query view.
    f->Najtdal1->trigger();
    QCOMPARE(m_shown, 2);
    QVERIFY(f->Edit2->text().isEmpty());
    QVERIFY(FindForm->Edit1->text().isEmpty());
}

void TstSearch::reopenedDialogKeepsResults()
{
    wordCards();
    TForm1* f = m_fx.form.get();
    // An empty box only shows the dialog.
    whenShown([] {});
    // With the quick-search box empty, the click only shows the dialog and runs no search.
    f->SpeedButton14->click();
    QCOMPARE(m_shown, 1);
    QVERIFY(results().isEmpty());
    f->Edit2->setText("slovo");
    whenShown([] {});
    f->SpeedButton14->click();
    QCOMPARE(results().size(), 3);
    // ">>": the query view, the results kept but hidden.
    whenShown([&] {
        QVERIFY(FindForm->Panel2->isHidden());
        QCOMPARE(FindForm->Edit1->text(), QStringLiteral("slovo"));
    });
    // This action shows the query view again; the earlier results stay in the list.
    f->Vyhledvn1->trigger();
    QCOMPARE(m_shown, 3);
    QCOMPARE(results().size(), 3);
    QVERIFY(!CardOpen);
    // The unchanged text still steps through them.
    activateMain();
    // F3 with the quick-search text unchanged steps to the first kept hit, without a dialog.
    QTest::keyClick(f, Qt::Key_F3);
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(m_shown, 3);
}

void TstSearch::quickSearchInOtherCase()
{
    wordCards();
    TForm1* f = m_fx.form.get();
    f->Edit2->setText("slovo");
    whenShown([] {});
    f->SpeedButton14->click();
    QCOMPARE(results().size(), 3);
    // D is added after the first search, so only a new search can find it.
    m_fx.makeCard("D", {{"D.txt", "SLOVO"}});
    f->List->Update();
    f->Edit2->setText("Slovo");
    QStringList found;
    whenShown([&] { found = results(); });
    // A double click in the box is a quick search too.
    doubleClick(f->Edit2, f->Edit2->rect().center());
    QCOMPARE(m_shown, 2);
    // D appears, so a text differing only in case ran a new search instead of stepping through the
    // old results.
    QCOMPARE(found, (QStringList{"A.tvn", "A.tvn", "B.tvn", "D.tvn"}));
    QVERIFY(!CardOpen);
    QCOMPARE(FindForm->Edit1->text(), QStringLiteral("Slovo"));
}

void TstSearch::findNextClosesHiddenDialog()
{
    wordCards();
    m_fx.form->Edit2->setText("slovo");
    FindForm->Edit1->setText("slovo");
    // The search runs with the dialog hidden, so the results panel is visible while the window is
    // not.
    Guarded([] { SearchCards("slovo"); });
    QVERIFY(!FindForm->isVisible());
    QVERIFY(!FindForm->Panel2->isHidden());
    // Stepping to the first hit also returns the hidden dialog to its query view.
    m_fx.form->SpeedButton14->click();
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(FindForm->Label7->text(), QStringLiteral("Hledat:"));
    QVERIFY(FindForm->Panel2->isHidden());
    QVERIFY(!FindForm->isVisible());
}

void TstSearch::resultOfDeletedCard()
{
    wordCards();
    m_fx.openEntry("C.tvn");
    TForm1* f = m_fx.form.get();
    bool stayedOnEnter = false;
    whenShown([&] {
        // The search runs inside the modal dialog. processEvents lets the results show before B's
        // archive is deleted under them.
        search("slovo");
        QCoreApplication::processEvents();
        QFile::remove(FilesDir + "B.tvn");
        f->List->Update();
        // Nothing selected: Enter does nothing.
        FindForm->lBox->setFocus();
        QTest::keyClick(FindForm->lBox, Qt::Key_Return);
        stayedOnEnter = FindForm->isVisible() && CardName == "C";
        // Item 2 is B's hit, whose archive is now gone.
        const QRect item = FindForm->lBox->visualItemRect(FindForm->lBox->item(2));
        doubleClick(FindForm->lBox->viewport(), item.center());
    });
    f->SpeedButton13->click();
    QVERIFY(stayedOnEnter);
    QVERIFY(!FindForm->isVisible());
    QCOMPARE(FindForm->SelectedResult(), 2);
    // Opening the missing card leaves nothing selected in the list and C open, with no message
    // box.
    QCOMPARE(f->List->ItemIndex(), -1);
    QCOMPARE(CardName, QStringLiteral("C"));
    QCOMPARE(FindForm->Label7->text(), QStringLiteral("Hledat:"));
    QVERIFY(ShownBoxes().isEmpty());
    // A hit whose card is there opens it.
    whenShown([&] {
        // Closing had returned the dialog to its query view, so the results panel is brought back
        // before clicking a hit.
        FindForm->ShowResultsView();
        QCoreApplication::processEvents();
        const QRect item = FindForm->lBox->visualItemRect(FindForm->lBox->item(0));
        doubleClick(FindForm->lBox->viewport(), item.center());
    });
    f->SpeedButton13->click();
    QCOMPARE(CardName, QStringLiteral("A"));
    QCOMPARE(f->List->ItemIndex(), 0);
}

void TstSearch::recolouredBySettings()
{
    QCOMPARE(FindForm->palette().color(QPalette::Window), QColor(0xBE, 0xCE, 0xE0));
    // The value 0x0000FF gives red, so the low byte of the selected colour is red.
    SetForm->ColorBox1->SetSelected(0x0000FF);
    QVERIFY(Guarded(ApplySettings));
    QCOMPARE(FindForm->palette().color(QPalette::Window), QColor(255, 0, 0));
}

void TstSearch::damagedCard_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("quick");
    QTest::addColumn<QString>("error");
    // Every kind of damage is tried through the dialog's Hledat button and through quick search.
    for (bool quick : {false, true}) {
        const char* how = quick ? "quick search" : "Hledat";
        QTest::addRow("not an archive, %s", how) << "garbage"
                                                 << "slovo" << quick << "Not a zip archive";
        QTest::addRow("a FIFO, %s", how) << "fifo"
                                         << "slovo" << quick << "Not a zip archive";
        // Refused whole, as the open refuses it.
        QTest::addRow("member declared huge, %s", how) << "huge"
                                                       << "slovo" << quick << "member 'B.txt' is larger than 64 MiB";
        QTest::addRow("too many members, %s", how) << "many"
                                                   << "slovo" << quick << "it holds more than 10000 members";
        // The open refuses a card with a member it cannot read at all, and so does the search.
        QTest::addRow("unknown compression method, %s", how)
            << "method"
            << "slovo" << quick << "member 'B.txt' is compressed by Deflate64, which cannot be read";
        QTest::addRow("encrypted member, %s", how) << "encrypted"
                                                   << "slovo" << quick << "member 'B.txt' is encrypted";
    }
    // An empty text still reads every card.
    QTest::addRow("empty text reads it") << "garbage"
                                         << "" << false << "Not a zip archive";
}

void TstSearch::damagedCard()
{
    QFETCH(QString, damage);
    QFETCH(QString, text);
    QFETCH(bool, quick);
    QFETCH(QString, error);
    m_fx.makeCard("A", {{"A.txt", "slovo"}});
    // B's single hit lies between 4000 bytes of x and 4000 of y.
    const QString b = m_fx.makeCard("B", {{"B.txt", QByteArray(4000, 'x') + "slovo" + QByteArray(4000, 'y')}});
    m_fx.makeCard("C", {{"C.txt", "slovo"}});
    if (damage == "garbage") {
        // Starts with "PK" yet is no archive.
        writeFile(b, "PK not really an archive");
    } else if (damage == "fifo") {
        QFile::remove(b);
        // A FIFO with no writer takes B's place. The row expects it to be reported as no zip
        // archive.
        QCOMPARE(::mkfifo(QFile::encodeName(b).constData(), 0644), 0);
    } else if (damage == "many") {
        // One member more than the 10000 that the row's error message names.
        writeFile(b, manyMembers(10001));
    } else if (damage == "method" || damage == "encrypted") {
        RawMember note = stored("B.txt", QByteArray(4000, 'x') + "slovo");
        if (damage == "method")
            note.method = 9;
        else
            note.flags = 1;
        // B's table, with a hit, comes first in the archive, yet no B hit is expected, so the
        // whole card is refused.
        writeFile(b, zipOf({stored("B.tbl", "slovo=1\r\n"), note}));
    } else {
        declareFirstMemberHuge(b);
    }
    m_fx.form->List->Update();
    m_fx.openEntry("A.tvn");
    const auto temp = folderState(TempDir);
    // A different text in the dialog box, to show that a failed quick search does not overwrite
    // it.
    FindForm->Edit1->setText("jiné");
    TForm1* f = m_fx.form.get();
    if (quick) {
        f->Edit2->setText(text);
        whenShown([] {});
        f->SpeedButton14->click();
        // Lets the whenShown timer run. It finds the dialog hidden, so m_shown stays 0.
        QCoreApplication::processEvents();
        QCOMPARE(m_shown, 0);
        QCOMPARE(FindForm->Edit1->text(), QStringLiteral("jiné"));
    } else {
        f->Edit2->setText("před");
        search(text);
        // A failed dialog search leaves the quick-search box as it was.
        QCOMPARE(f->Edit2->text(), QStringLiteral("před"));
    }
    QCOMPARE(shownErrors().size(), 1);
    QVERIFY2(shownErrors().constFirst().contains(error), qPrintable(shownErrors().constFirst()));
    QVERIFY2(shownErrors().constFirst().contains("B.tvn"), qPrintable(shownErrors().constFirst()));
    QCOMPARE(results(), text.isEmpty() ? QStringList{} : QStringList{"A.tvn"});
    // The search stops at B. The label keeps its in-progress text, the bar stands at 2 (A, then
    // B), and C is never read.
    QCOMPARE(FindForm->Label7->text(), QStringLiteral("Probíhá vyhledávání..."));
    QCOMPARE(FindForm->Progress->Position(), 2);
    QVERIFY(!FindForm->Panel2->isHidden());
    QCOMPARE(folderState(TempDir), temp);
    QCOMPARE(CardName, QStringLiteral("A"));
}

void TstSearch::damagedMemberReadAsTheOpenReadsIt_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("noteHits");  // -1: what the open reads of it
    // A wrong CRC is no refusal: both lines of the note still count.
    QTest::newRow("CRC error") << "crc" << 2;
    QTest::newRow("broken deflate data") << "deflate" << -1;
    // The declared size 7 is the length of "slovo\r\n", so only the first line is read.
    QTest::newRow("declared smaller than its data") << "short" << 1;
}

void TstSearch::damagedMemberReadAsTheOpenReadsIt()
{
    QFETCH(QString, damage);
    QFETCH(int, noteHits);
    const QByteArray text = "slovo\r\nslovo";
    const RawMember table = stored("B.tbl", "slovo=1\r\n");
    RawMember note = stored("B.txt", text);
    if (damage == "crc") {
        // Flips the lowest CRC bit so the checksum no longer matches the data.
        note.crc ^= 1;
    } else if (damage == "short") {
        note = {"B.txt", deflated(text), 8, 0, crc32(text), 7};
    } else if (damage == "deflate") {
        QByteArray lines;
        // 2000 lines with varying numbers give a deflate stream long enough to damage its middle
        // third.
        for (int i = 0; i < 2000; ++i)
            lines += "slovo " + QByteArray::number(i * 7919 % 10007) + "\r\n";
        note = {"B.txt", deflated(lines), 8, 0, crc32(lines), quint32(lines.size())};
        // XORs the middle third of the deflate data, leaving its start and end intact.
        for (qsizetype i = note.data.size() / 3; i < 2 * note.data.size() / 3; ++i)
            note.data[i] = char(note.data[i] ^ 0x5A);
    }
    m_fx.makeCard("A", {{"A.txt", "slovo"}});
    // Written directly, so the headers stay exactly as zipOf built them.
    writeFile(FilesDir + "B.tvn", zipOf({note, table}));
    m_fx.makeCard("C", {{"C.txt", "slovo"}});
    m_fx.form->List->Update();

    // What the open makes of the card.
    m_fx.openEntry("B.tvn");
    QVERIFY(CardOpen);
    // The member as the open extracted it into TempDir.
    QByteArray opened = readFile(TempDir + "B.txt");
    const int openHits = MatchingLines(opened, SearchKey("slovo"));
    if (noteHits < 0)
        noteHits = openHits;
    QCOMPARE(openHits, noteHits);

    search("slovo");
    QCOMPARE(shownErrors(), QStringList());
    // A and C have one hit each, B's table row one, and B's note noteHits more, for noteHits + 3
    // in all.
    QCOMPARE(results(), QStringList{"A.tvn"} + QStringList(noteHits + 1, "B.tvn") + QStringList{"C.tvn"});
    QCOMPARE(FindForm->Label7->text(), "Nalezeno " + QString::number(noteHits + 3) + " výsledků.");
}

namespace {
// Makes every thread's start fail while it lives: a stack larger than the address space.
class NoThreads {
public:
    // Saves the current default thread attributes, then installs a default with the huge stack.
    // Both calls are GNU extensions of pthreads.
    NoThreads()
    {
        pthread_getattr_default_np(&m_defaults);
        pthread_attr_init(&m_huge);
        pthread_attr_setstacksize(&m_huge, size_t(1) << 50);
        pthread_setattr_default_np(&m_huge);
    }
    ~NoThreads()
    {
        // The saved defaults are restored before both attribute objects are destroyed.
        pthread_setattr_default_np(&m_defaults);
        pthread_attr_destroy(&m_huge);
        pthread_attr_destroy(&m_defaults);
    }
    // Not copyable, since a copy would restore and destroy the same attributes a second time.
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;

private:
    pthread_attr_t m_defaults, m_huge;
};
}  // namespace

void TstSearch::noWorkerThread_data()
{
    QTest::addColumn<int>("failing");  // the first worker that cannot be started
    QTest::newRow("no thread can be started") << 0;
    QTest::newRow("the third worker cannot be started") << 2;
}

void TstSearch::noWorkerThread()
{
    QFETCH(int, failing);
    QStringList archives;
    for (int i = 0; i < 100; ++i) {
        const QString name = QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0'));
        // Card i holds i % 3 matching lines.
        archives << m_fx.makeCard(name, {{name + ".txt", QByteArray("slovo\r\n").repeated(i % 3)}});
    }
    // Card 90 is overwritten with bytes that are no archive.
    writeFile(archives.at(90), "garbage");
    m_fx.form->List->Update();
    std::optional<NoThreads> noThreads;
    int started = 0;
    if (failing == 0) {
        noThreads.emplace();
    } else {
        // Called at each worker's start. Workers at index failing and above throw as a failed
        // thread start would, and the rest are counted.
        SetSearchWorkerStartHook([&](int worker) {
            if (worker >= failing)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
        });
    }
    // Removes the hook even when a failed check ends the test early.
    const auto restore = qScopeGuard([] { SetSearchWorkerStartHook({}); });
    {
        // Four workers are asked for, but none or only two can start, and every card's hits must
        // still come in order.
        TContentsSearch search(archives, SearchKey("SLOVO"), 4);
        for (int i = 0; i < 90; ++i)
            QCOMPARE(search.Next().note, i % 3);
        QVERIFY_THROWS_EXCEPTION(ESevenZipError, search.Next());
        // The search goes on after the error: card 91 gives 91 % 3 = 1 hit.
        QCOMPARE(search.Next().note, 91 % 3);
    }
    if (failing > 0)
        QCOMPARE(started, failing);
    // The dialog's search too: the hits up to the card that cannot be read.
    search("slovo");
    QCOMPARE(shownErrors().size(), 1);
    // Cards 0 to 89 hold 30 × (0 + 1 + 2) = 90 hits before the damaged card ends the search.
    QCOMPARE(results().size(), 90);
}

void TstSearch::nextPastTheLastCard_data()
{
    QTest::addColumn<int>("cards");
    QTest::newRow("no cards") << 0;
    QTest::newRow("two cards") << 2;
}

void TstSearch::nextPastTheLastCard()
{
    QFETCH(int, cards);
    QStringList archives;
    for (int i = 0; i < cards; ++i)
        archives << m_fx.makeCard(QString::number(i), {{QString::number(i) + ".txt", "slovo"}});
    // Runs with the default worker count.
    TContentsSearch search(archives, SearchKey("slovo"));
    for (int i = 0; i < cards; ++i)
        QCOMPARE(search.Next().note, 1);
    // Once too often: nothing more, at once.
    for (int i = 0; i < 2; ++i) {
        const TCardHits past = search.Next();
        QCOMPARE(past.note + past.table, 0);
    }
}

void TstSearch::longSearchText_data()
{
    QTest::addColumn<bool>("quick");
    QTest::newRow("search box") << false;
    QTest::newRow("quick-search box") << true;
}

void TstSearch::longSearchText()
{
    QFETCH(bool, quick);
    // The same first 40,000 characters: only the whole text tells the cards apart.
    const QByteArray common(40000, 'a');
    m_fx.makeCard("A", {{"A.txt", common + "b"}});
    m_fx.makeCard("B", {{"B.txt", common + "c"}});
    m_fx.form->List->Update();
    const QString text = QString::fromLatin1(common + "b");
    TForm1* f = m_fx.form.get();
    if (quick) {
        f->Edit2->setText(text);
        whenShown([] {});
        f->SpeedButton14->click();
        QCOMPARE(m_shown, 1);
    } else {
        search(text);
    }
    QCOMPARE(results(), QStringList{"A.tvn"});
    // Neither box cuts the text short: both hold all 40,001 characters.
    QCOMPARE(FindForm->Edit1->text(), text);
    QCOMPARE(f->Edit2->text(), text);
}

void TstSearch::resultsViewKeysStayInResults()
{
    wordCards();
    QWidget* focused = nullptr;
    int selected = -2;
    QList<QWidget*> tabbed;
    whenShown([&] {
        // Enter in the box runs the search and moves the focus into the result list.
        QTest::keyClicks(FindForm->Edit1, "slovo");
        QTest::keyClick(FindForm->Edit1, Qt::Key_Return);
        focused = FindForm->focusWidget();
        // The first Down selects row 0 and the second row 1, the value checked below.
        QTest::keyClick(focused, Qt::Key_Down);
        QTest::keyClick(FindForm->focusWidget(), Qt::Key_Down);
        selected = FindForm->SelectedResult();
        // Six Tabs record where the focus goes; the radio buttons must never be among those
        // places.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(FindForm->focusWidget(), Qt::Key_Tab);
            tabbed << FindForm->focusWidget();
        }
    });
    m_fx.form->SpeedButton13->click();
    QCOMPARE(m_shown, 1);
    QCOMPARE(focused, FindForm->lBox);
    QCOMPARE(selected, 1);
    // The arrow keys did not reach the radio buttons, so the scope is still contents.
    QVERIFY(FindForm->InFil->isChecked());
    QVERIFY(!tabbed.contains(FindForm->InNam) && !tabbed.contains(FindForm->InFil));
    // The next search runs in the same scope.
    search("slovo");
    QCOMPARE(results(), (QStringList{"A.tvn", "A.tvn", "B.tvn"}));
}

void TstSearch::advancedSearchButtonIsBold()
{
    QCOMPARE(m_fx.form->SpeedButton13->text(), QStringLiteral(">>"));
    QVERIFY(m_fx.form->SpeedButton13->font().bold());
    QVERIFY(!m_fx.form->SpeedButton14->font().bold());
}

void TstSearch::progressMovesOnlyWhenItsLookChanges()
{
    // Stepped once a card over many cards, the bar moves at most once a pixel and ends on
    // the exact last position.
    TProgressBar bar;
    // At 255 pixels wide, the bar can show at most 256 positions, which bounds the value changes
    // checked below.
    bar.resize(255, 16);
    bar.SetMax(100000);
    int moves = 0;
    connect(&bar, &QProgressBar::valueChanged, [&] { ++moves; });
    for (int i = 1; i <= 100000; ++i)
        bar.SetPosition(i);
    QVERIFY2(moves <= 256, qPrintable(QString::number(moves)));
    QCOMPARE(bar.value(), 100000);
    QCOMPARE(bar.Position(), 100000);
    // Going back to 0 is shown at once, not held back until a pixel would change.
    bar.SetPosition(0);
    QCOMPARE(bar.value(), 0);
}

QTEST_MAIN(TstSearch)
#include "tst_search.moc"
