// Writes that the user has no right to make: refused with the platform's text, and the file
// stays as it was. Root may write every file, so these cases run as an ordinary user.

#include "Application.h"
#include "FileUtil.h"
#include "SevenZip.h"
#include "TestSupport.h"
#include "VclErrors.h"

#include <QtTest>

#include <sys/stat.h>

class TstRights : public QObject {
    Q_OBJECT
private slots:
    void refusedWrites_data();
    void refusedWrites();
};

void TstRights::refusedWrites_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("archive");
    QTest::newRow("a file without write permission") << "protected" << false;
    QTest::newRow("a new file in a folder without write permission") << "closed/new" << false;
    QTest::newRow("an archive without write permission") << "protected" << true;
}

void TstRights::refusedWrites()
{
    QFETCH(QString, target);
    QFETCH(bool, archive);
    ProgramFolderFixture folder;
    SetProgramFolder(folder.path());
    // The ordinary user must reach the folder.
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
    const QString path = folder.file(target);
    QDir(folder.path()).mkdir("closed");
    if (archive)
        CreateOutArchive()->SaveToFile(path);
    else
        writeFile(folder.file("protected"), "before");
    QVERIFY(::chmod(QFile::encodeName(folder.file("protected")).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder.file("closed")).constData(), 0555) == 0);
    const QByteArray before = readFile(path);

    QString error;
    {
        OrdinaryUser user;
        if (!user.active())
            QSKIP("no ordinary user to run as");
        try {
            if (archive) {
                IOutArchive writer = CreateOutArchive();
                writer->SetProperty("X", 2);
                writer->SaveToFile(path);
            } else {
                WriteWholeFile(path, "after");
            }
        } catch (const Exception& e) {
            error = e.Message();
        }
    }
    SetProgramFolder(QString());
    QCOMPARE(error, QStringLiteral("File access denied"));
    QCOMPARE(readFile(path), before);
}

QTEST_MAIN(TstRights)
#include "tst_rights.moc"
