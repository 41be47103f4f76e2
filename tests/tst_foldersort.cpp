// The card folder's sort against a plain one: every chunk size, number of threads and locale
// gives the order of a stable sort of the folder's matching names by the same keys.

#include "FolderSort.h"
#include "Parallel.h"

#include <QCollator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TstFolderSort : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsPlainSort_data();
    void sameAsPlainSort();

private:
    QTemporaryDir m_folder;
};

namespace {
// A few hundred names, in an order of their own: case pairs whose keys are equal, keys that
// differ only past 16 bytes, letters beyond ASCII, names that are not UTF-8, and names and a
// folder the masks leave out.
QList<QByteArray> folderNames()
{
    const QList<QByteArray> stems{"karta",
                                  "KARTA",
                                  "Karta",
                                  "\xc4\x8d\x61rka",
                                  "\xc4\x8c\x41RKA",
                                  "chata",
                                  "Hora",
                                  "\xc3\x84rger",
                                  "stra\xc3\x9f"
                                  "e",
                                  "STRASSE",
                                  "\xe2\x84\xaa"
                                  "elvin",
                                  "a very long card title",
                                  "A VERY LONG CARD TITLE",
                                  "@[_`{",
                                  "\xf0\x9f\x98\x80",
                                  "caf\xe9",
                                  "\xff"};
    QList<QByteArray> names;
    for (int i = 0; i < 420; ++i) {
        const int n = (i * 149) % 420;
        const QByteArray& stem = stems[n % stems.size()];
        const char* suffixes[] = {".tvn", ".TVN", ".txt", ".tvn", ".Tvn"};
        names << stem + ' ' + QByteArray::number(n % 37) + suffixes[n % 5];
    }
    return names;
}

// The plain sort: the folder's names in its own order, those matching the mask, sorted
// stably by the list's keys.
QStringList plainSort(const QString& folder, const QString& mask, bool czech)
{
    QList<QRegularExpression> patterns;
    for (const QString& pattern : mask.split(u';'))
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        struct stat st;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0
            || (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](const QRegularExpression& p) { return p.match(name).hasMatch(); }))
            names << name;
    }
    if (dir)
        ::closedir(dir);
    if (czech) {
        QCollator collator(QLocale(QLocale::Czech, QLocale::Czechia));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& x, const QString& y) { return collator.compare(x, y) < 0; });
    } else {
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& x, const QString& y) { return x.toCaseFolded() < y.toCaseFolded(); });
    }
    return names;
}
}  // namespace

void TstFolderSort::initTestCase()
{
    QVERIFY(m_folder.isValid());
    const QByteArray folder = QFile::encodeName(m_folder.path()) + '/';
    for (const QByteArray& name : folderNames()) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY2(fd >= 0, name.constData());
        ::close(fd);
    }
    QCOMPARE(::mkdir((folder + "karta folder.tvn").constData(), 0755), 0);
}

void TstFolderSort::sameAsPlainSort_data()
{
    QTest::addColumn<bool>("czech");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("chunkNames");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("threadsStart");
    for (const bool czech : {false, true}) {
        const char* locale = czech ? "Czech" : "no collation";
        // From a chunk a name to one chunk for all; one range to one for each of many threads.
        for (const int chunkNames : {1, 3, 16, 50, 4096}) {
            for (const int threads : {1, 2, 5, 16}) {
                QTest::addRow("%s, chunks of %d, %d threads", locale, chunkNames, threads)
                    << czech << QStringLiteral("*.tvn") << chunkNames << threads << true;
            }
        }
        QTest::addRow("%s, no thread can be started", locale) << czech << QStringLiteral("*.tvn") << 7 << 4 << false;
        QTest::addRow("%s, two patterns", locale) << czech << QStringLiteral("*.txt;k?rta*") << 5 << 4 << true;
        QTest::addRow("%s, every file", locale) << czech << QStringLiteral("*.*") << 9 << 3 << true;
    }
}

void TstFolderSort::sameAsPlainSort()
{
    QFETCH(bool, czech);
    QFETCH(QString, mask);
    QFETCH(int, chunkNames);
    QFETCH(int, threads);
    QFETCH(bool, threadsStart);
    if (czech)
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
    if (!threadsStart)
        SetThreadStartHook(
            [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    const auto restore = qScopeGuard([] {
        QLocale::setDefault(QLocale::c());
        SetThreadStartHook({});
    });
    const QStringList expected = plainSort(m_folder.path(), mask, czech);
    QVERIFY(expected.size() > 100);
    QCOMPARE(SortedFolder(m_folder.path(), mask, size_t(chunkNames), threads), expected);
}

QTEST_GUILESS_MAIN(TstFolderSort)
#include "tst_foldersort.moc"
