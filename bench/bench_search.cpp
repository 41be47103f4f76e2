// Times a contents search through the real search dialog over 10,000 generated cards, and
// ugrep over the same archives in the same run; prints both medians, whether the two found the
// same cards, and as the last line "ratio R" (GTivona's median over ugrep's).
//
//   bench_search                 the generated corpus, the word "hvězdárna"
//   bench_search FOLDER WORD     the card archives in FOLDER, searched for WORD
//   bench_search --generate FOLDER   writes the generated corpus into FOLDER and ends

#include "BenchSupport.h"
#include "Application.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "Unit1.h"
#include "Unit6.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kCards = 10000;
constexpr int kRuns = 5;

const QStringList kWords = {
    QStringLiteral("kočka"),   QStringLiteral("pes"),      QStringLiteral("dům"),     QStringLiteral("zahrada"),
    QStringLiteral("řeka"),    QStringLiteral("město"),    QStringLiteral("úterý"),   QStringLiteral("čtvrtek"),
    QStringLiteral("žlutý"),   QStringLiteral("kůň"),      QStringLiteral("příliš"),  QStringLiteral("úpěl"),
    QStringLiteral("ďábelské"), QStringLiteral("ódy"),     QStringLiteral("šťastný"), QStringLiteral("hřebík"),
    QStringLiteral("náměstí"), QStringLiteral("škola"),    QStringLiteral("věž"),     QStringLiteral("čaj"),
    QStringLiteral("mléko"),   QStringLiteral("chléb"),    QStringLiteral("sýr"),     QStringLiteral("okno"),
    QStringLiteral("dveře"),   QStringLiteral("stůl"),     QStringLiteral("židle"),   QStringLiteral("kniha"),
    QStringLiteral("píseň"),   QStringLiteral("hvězda"),   QStringLiteral("měsíc"),   QStringLiteral("slunce"),
    QStringLiteral("déšť"),    QStringLiteral("sníh"),     QStringLiteral("vítr"),    QStringLiteral("bouřka"),
    QStringLiteral("les"),     QStringLiteral("hora"),     QStringLiteral("údolí"),   QStringLiteral("potok"),
    QStringLiteral("a"),       QStringLiteral("v"),        QStringLiteral("na"),      QStringLiteral("je"),
    QStringLiteral("byl"),     QStringLiteral("když"),     QStringLiteral("ještě"),   QStringLiteral("již"),
};
const QStringList kKeys = {
    QStringLiteral("Jméno"), QStringLiteral("Příjmení"), QStringLiteral("Adresa"), QStringLiteral("Město"),
    QStringLiteral("Telefon"), QStringLiteral("Poznámka"), QStringLiteral("Barva"), QStringLiteral("Počet"),
    QStringLiteral("Cena"), QStringLiteral("Datum"), QStringLiteral("Místo"), QStringLiteral("Stav"),
};

QString sentence(std::mt19937& rnd, int words)
{
    QString s;
    for (int i = 0; i < words; ++i) {
        if (i)
            s += u' ';
        s += kWords[int(rnd() % kWords.size())];
    }
    return s;
}

// The word in one of several spellings of letter case.
QString spelled(const QString& word, std::mt19937& rnd)
{
    switch (rnd() % 4) {
    case 0: return word;
    case 1: return word.toUpper();
    case 2: return word.left(1).toUpper() + word.mid(1);
    default: {
        QString w = word;
        for (qsizetype i = 0; i < w.size(); i += 2)
            w[i] = w[i].toUpper();
        return w;
    }
    }
}

// A 320 x 240 bitmap of a gradient with noise, which deflate packs poorly, as photographs.
QByteArray noisyBitmap(std::mt19937& rnd)
{
    QImage image(320, 240, QImage::Format_RGB888);
    const int phase = int(rnd() % 256);
    for (int y = 0; y < 240; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 320; ++x) {
            const int noise = int(rnd() % 33) - 16;
            line[3 * x] = uchar(qBound(0, x * 255 / 320 + noise, 255));
            line[3 * x + 1] = uchar(qBound(0, y * 255 / 240 + noise, 255));
            line[3 * x + 2] = uchar(qBound(0, (phase + x + y) % 256 + noise, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

void addMember(zip_t* zip, const QString& name, const QByteArray& data)
{
    void* copy = ::malloc(size_t(data.size()));
    std::memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(data.size()), 1);
    const zip_int64_t index = zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 2);
}

// One card as the program saves it; returns whether it holds the word.
bool writeCard(const QString& folder, int number, const QString& word, std::mt19937& rnd)
{
    const QString name = QStringLiteral("záznam %1").arg(number, 5, 10, QLatin1Char('0'));
    const bool hit = rnd() % 100 == 0;
    const int rows = 10 + int(rnd() % 21);
    const int lines = 5 + int(rnd() % 36);
    const int hitRow = hit && rnd() % 2 ? int(rnd() % rows) : -1;
    const int hitLine = hit && hitRow < 0 ? int(rnd() % lines) : -1;
    QStringList table;
    for (int r = 0; r < rows; ++r) {
        QString value = sentence(rnd, 1 + int(rnd() % 4));
        if (r == hitRow)
            value += u' ' + spelled(word, rnd);
        table << kKeys[int(rnd() % kKeys.size())] + u'=' + value;
    }
    QStringList text;
    for (int l = 0; l < lines; ++l) {
        QString line = sentence(rnd, 3 + int(rnd() % 12));
        if (l == hitLine)
            line = spelled(word, rnd) + u' ' + line;
        text << line;
    }
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(folder + name + QStringLiteral(".tvn")).constData(),
                          ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        qFatal("cannot create a card in %s", qPrintable(folder));
    addMember(zip, name + QStringLiteral(".tbl"), ToCp1250(table.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    addMember(zip, name + QStringLiteral(".txt"), ToCp1250(text.join(QStringLiteral("\r\n"))));
    if (rnd() % 10 < 3)
        addMember(zip, name + QStringLiteral("1.bmp"), noisyBitmap(rnd));
    if (zip_close(zip) != 0)
        qFatal("cannot write a card in %s", qPrintable(folder));
    return hit;
}

void generateCorpus(const QString& folder, const QString& word)
{
    const int threads = qMax(1, QThread::idealThreadCount());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < kCards; i += threads) {
                std::mt19937 rnd(quint32(i) * 2654435761u + 17);
                writeCard(folder, i, word, rnd);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
}

QString shellQuoted(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The card archives that ugrep names, once each.
QSet<QString> ugrepCards(const QByteArray& output)
{
    QSet<QString> cards;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        QString path = QString::fromUtf8(line);
        const qsizetype brace = path.indexOf(u'{');
        if (brace >= 0)
            path.truncate(brace);
        cards.insert(path.section(u'/', -1));
    }
    return cards;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    const QStringList args = app.arguments();
    if (args.size() != 1 && args.size() != 3) {
        std::fprintf(stderr, "usage: bench_search [FOLDER WORD | --generate FOLDER]\n");
        return 2;
    }
    if (args.size() == 3 && args.at(1) == u"--generate") {
        QDir().mkpath(args.at(2));
        generateCorpus(QDir(args.at(2)).absolutePath() + u'/', QStringLiteral("hvězdárna"));
        return 0;
    }
    QTemporaryDir program;
    const QString folder = program.path() + u'/';
    QFile::copy(QStringLiteral(SEVENZIP_MODULE), folder + QStringLiteral("7z.dll"));
    SetProgramFolder(folder);
    SetEndProcessHandler([](int) {});
    SetScriptedBoxes(true);
    QString word = QStringLiteral("hvězdárna");
    QString cards = folder + QStringLiteral("FILES");
    if (args.size() == 3) {
        cards = QDir(args.at(1)).absolutePath();
        word = args.at(2);
        QFile::link(cards, folder + QStringLiteral("FILES"));
    } else {
        QDir(folder).mkdir(QStringLiteral("FILES"));
        QElapsedTimer t;
        t.start();
        generateCorpus(cards + u'/', word);
        std::printf("generated %d cards in %.1f s\n", kCards, t.nsecsElapsed() / 1e9);
    }

    auto* form = new TForm1();
    FindForm = new TFindForm(form);
    FindForm->show();
    FindForm->InFil->setChecked(true);
    FindForm->Edit1->setText(word);
    QCoreApplication::processEvents();
    bool failed = false;
    const double ours = medianMs(kRuns, [&] {
        if (!Guarded([] { SearchCards(FindForm->Edit1->text()); }))
            failed = true;
    });
    if (failed)
        std::printf("GTivona's search failed: %s\n", qPrintable(ShownBoxes().constLast().text));
    QSet<QString> found;
    for (int i = 0; i < FindForm->lBox->count(); ++i)
        found.insert(FindForm->lBox->item(i)->text());

    const QString command = QStringLiteral("ugrep -z -P -i -l --encoding=CP1250 -g '*.tvn,*.tbl,*.txt' ")
        + shellQuoted(word) + u' ' + shellQuoted(cards) + QStringLiteral(" | cat");
    QByteArray output;
    const double theirs = medianMs(kRuns, [&] {
        QProcess ugrep;
        ugrep.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        ugrep.waitForFinished(-1);
        output = ugrep.readAllStandardOutput();
    });
    const QSet<QString> theirCards = ugrepCards(output);

    std::printf("cards: %d, threads: %d\n", form->List->Count(), QThread::idealThreadCount());
    std::printf("GTivona median: %.1f ms (%lld hits in %lld cards)\n", ours,
                static_cast<long long>(FindForm->lBox->count()), static_cast<long long>(found.size()));
    std::printf("ugrep median: %.1f ms (%lld cards)\n", theirs, static_cast<long long>(theirCards.size()));
    std::printf("same cards found: %s\n", found == theirCards ? "yes" : "no");
    if (found != theirCards) {
        for (const QString& c : found - theirCards)
            std::printf("  only GTivona: %s\n", qPrintable(c));
        for (const QString& c : theirCards - found)
            std::printf("  only ugrep: %s\n", qPrintable(c));
    }
    std::printf("ratio %.3f\n", ours / theirs);
    delete FindForm;
    FindForm = nullptr;
    delete form;
    return failed ? 1 : 0;
}
