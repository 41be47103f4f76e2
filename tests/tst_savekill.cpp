// Saves killed part-way: a child process saves one card in a loop and is killed at random
// moments; the next start leaves no stray file and every archive is whole. A save that runs
// on while another GTivona starts keeps its files.

#include "Application.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>

namespace {

// The table of generation n: big enough that a save takes a while, and marked throughout.
QStringList tableOf(int n)
{
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("gen=%1 row %2 %3").arg(n).arg(i).arg(i * 7919 % 10007);
    return lines;
}

// The child: opens a card of the program folder and, one generation after another, saves it
// again and again (role "--saver": the card "Karta"), or renames it between "Karta" and
// "Druhá" (role "--renamer": the one card there), saying "saved N" or "renamed N" after each.
int child(int argc, char** argv)
{
    const bool renames = qstrcmp(argv[1], "--renamer") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    SetProgramFolder(QString::fromLocal8Bit(argv[2]));
    SetScriptedBoxes(true);
    SetEndProcessHandler([](int) {});
    TForm1 form;
    form.List->SetItemIndex(renames ? 0 : form.List->IndexOfName(QStringLiteral("Karta.tvn")));
    try {
        form.ListDblClick();
        writeFile(TempDir + CardName + "1.bmp", solidBitmap(10, 20, 30));
        for (int n = 1;; ++n) {
            form.ListB->SetStrings(tableOf(n));
            form.Memo1->setPlainText(QString::number(n));
            CardModified = true;
            if (renames) {
                QueueBoxAnswer(CardName == "Karta" ? QStringLiteral("Druhá") : QStringLiteral("Karta"));
                form.Pejmenovat1Click();
                if (ShownBoxes().size() > 1 || !CardOpen || CardModified)
                    throw std::runtime_error("the rename did not complete");
                ShownBoxes().clear();
            } else {
                form.SpeedButton3Click();
            }
            std::printf("%s %d\n", renames ? "renamed" : "saved", n);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        return 3;
    }
}

QStringList strayFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".gtz-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

class TstSaveKill : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_fx.tearDown(); }
    void killedSavesLeaveNothing();
    void runningSaveKeepsItsFiles();
    void killedRenamesKeepTheCard();

private:
    std::unique_ptr<QProcess> startChild(const char* role);
    std::unique_ptr<QProcess> startSaver() { return startChild("--saver"); }
    MainWindowFixture m_fx;
};

void TstSaveKill::init()
{
    m_fx.setUp();
    m_fx.makeCard("Karta", {{"Karta.tbl", "gen=0\r\n"}, {"Karta.txt", "0"}});
    m_fx.makeCard("Jiná", {{QStringLiteral("Jiná.tbl"), "a=b\r\n"}});
}

std::unique_ptr<QProcess> TstSaveKill::startChild(const char* role)
{
    auto child = std::make_unique<QProcess>();
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(role), m_fx.folder->path()});
    return child;
}

void TstSaveKill::killedSavesLeaveNothing()
{
    const int kills = 25;
    int strays = 0;
    for (int k = 0; k < kills; ++k) {
        const auto child = startSaver();
        QVERIFY(child->waitForStarted());
        // Killed after a few saves, at a moment anywhere within one.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += child->readAllStandardOutput()).contains("saved") || child->state() != QProcess::Running, 20000);
        QVERIFY2(child->state() == QProcess::Running, out.constData());
        QTest::qWait(int(QRandomGenerator::global()->bounded(40)));
        child->kill();
        QVERIFY(child->waitForFinished());
        strays += strayFiles(m_fx.folder->file("FILES")).size();
        strays += strayFiles(m_fx.folder->file("TEMP")).size();
    }
    qInfo("%d kills left %d temporary files behind", kills, strays);

    // The next start.
    m_fx.start();
    // The card folder is swept on a worker.
    QTRY_COMPARE(strayFiles(FilesDir), QStringList());
    QCOMPARE(strayFiles(TempDir), QStringList());
    QStringList cards = QDir(FilesDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    cards.sort();
    QCOMPARE(cards, (QStringList{QStringLiteral("Jiná.tvn"), "Karta.tvn"}));
    // Whole: the members of one save together, never half of one.
    const QMap<QString, QByteArray> members = archiveMembers(FilesDir + "Karta.tvn");
    const int n = members.value("Karta.txt").toInt();
    if (n > 0) {
        QCOMPARE(members.keys(), (QStringList{"Karta.tbl", "Karta.txt", "Karta1.bmp"}));
        QCOMPARE(TableLinesFromBytes(members.value("Karta.tbl")), tableOf(n));
    } else {
        QCOMPARE(members.value("Karta.tbl"), QByteArray("gen=0\r\n"));
    }
    QCOMPARE(archiveMembers(FilesDir + QStringLiteral("Jiná.tvn")).keys(), QStringList{QStringLiteral("Jiná.tbl")});
    // The open then leaves exactly the card's working files.
    m_fx.openEntry("Karta.tvn");
    QVERIFY(CardOpen);
    QStringList temp = QDir(TempDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    temp.sort();
    QCOMPARE(temp,
             n > 0 ? QStringList({"Karta.tbl", "Karta.txt", "Karta1.bmp"}) : QStringList({"Karta.tbl", "Karta.txt"}));
}

void TstSaveKill::runningSaveKeepsItsFiles()
{
    const auto child = startSaver();
    QVERIFY(child->waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += child->readAllStandardOutput()).contains("saved") || child->state() != QProcess::Running, 20000);
    // Another start in the same program folder cleans while the saves go on.
    const QString files = m_fx.folder->file("FILES");
    const QString temp = m_fx.folder->file("TEMP");
    for (int i = 0; i < 300 && child->state() == QProcess::Running; ++i) {
        RemoveStrayWriteFiles(files);
        RemoveStrayWriteFiles(temp);
        QTest::qWait(2);
    }
    out += child->readAllStandardOutput();
    QVERIFY2(child->state() == QProcess::Running, out.constData());
    child->kill();
    QVERIFY(child->waitForFinished());
    out += child->readAllStandardOutput();
    QVERIFY2(!out.contains("failed"), out.constData());
    QVERIFY(out.count("saved") > 5);
}

// Killed at any moment of a rename, the card's content is whole under the name of each archive
// that holds it: the old archive, the new one, or for a moment both.
void TstSaveKill::killedRenamesKeepTheCard()
{
    QFile::remove(m_fx.folder->file(QStringLiteral("FILES/Jiná.tvn")));
    const int kills = 25;
    int both = 0;
    for (int k = 0; k < kills; ++k) {
        const auto child = startChild("--renamer");
        QVERIFY(child->waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += child->readAllStandardOutput()).contains("renamed") || child->state() != QProcess::Running, 20000);
        QVERIFY2(child->state() == QProcess::Running, out.constData());
        QTest::qWait(int(QRandomGenerator::global()->bounded(40)));
        child->kill();
        QVERIFY(child->waitForFinished());

        const QString files = m_fx.folder->file("FILES/");
        QStringList cards = QDir(files).entryList({QStringLiteral("*.tvn")}, QDir::Files);
        QVERIFY2(!cards.isEmpty(), qPrintable(QString::number(k)));
        for (const QString& card : cards) {
            const QString name = card.chopped(4);
            const QMap<QString, QByteArray> members = archiveMembers(files + card);
            const int n = members.value(name + ".txt").toInt();
            const QString at = QStringLiteral("kill %1, %2").arg(k).arg(card);
            QVERIFY2(members.contains(name + ".tbl"), qPrintable(at));
            if (n > 0) {
                QVERIFY2(members.keys() == QStringList({name + ".tbl", name + ".txt", name + "1.bmp"}), qPrintable(at));
                QVERIFY2(TableLinesFromBytes(members.value(name + ".tbl")) == tableOf(n), qPrintable(at));
            }
        }
        // Both for a moment: the next run goes on with one of them.
        if (cards.size() > 1) {
            ++both;
            QVERIFY(QFile::remove(files + cards.last()));
        }
    }
    qInfo("%d kills, %d of them between the new archive and the removal of the old", kills, both);
}

int main(int argc, char** argv)
{
    if (argc == 3 && (qstrcmp(argv[1], "--saver") == 0 || qstrcmp(argv[1], "--renamer") == 0))
        return child(argc, argv);
    QApplication app(argc, argv);
    TstSaveKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savekill.moc"
