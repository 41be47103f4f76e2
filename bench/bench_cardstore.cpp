// Times the card store's roads: opening and saving a typical card, and refilling the card
// list from 10,000 archives. Prints the median of each. The save is durable (archive and
// folder synced); beside it runs what a user would do by hand with the same three working
// files: "zip -2" and then "sync" of the new archive and its folder.

#include "Application.h"
#include "BenchSupport.h"
#include "Dialogs.h"
#include "SevenZip.h"
#include "Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    QFile::copy(QStringLiteral(SEVENZIP_MODULE), folder.path() + QStringLiteral("/7z.dll"));
    SetEndProcessHandler([](int) {});
    SetScriptedBoxes(true);
    QDir(folder.path()).mkdir(QStringLiteral("FILES"));
    const QString files = folder.path() + QStringLiteral("/FILES/");

    // A typical card: 20 table rows, 2 KB of text, a 320 x 240 picture.
    QTemporaryDir src;
    QByteArray table;
    for (int i = 0; i < 20; ++i)
        table += "Předmět " + QByteArray::number(i) + "=Hodnota číslo " + QByteArray::number(i) + "\r\n";
    QByteArray text;
    while (text.size() < 2048)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
    QImage picture(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            picture.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256));
    writeFile(src.path() + QStringLiteral("/Karta.tbl"), table);
    writeFile(src.path() + QStringLiteral("/Karta.txt"), text);
    picture.save(src.path() + QStringLiteral("/Karta1.bmp"), "BMP");
    {
        IOutArchive w = CreateOutArchive();
        for (const char* m : {"Karta.tbl", "Karta.txt", "Karta1.bmp"})
            w->AddFile(src.path() + u'/' + QString::fromUtf8(m), QString::fromUtf8(m));
        w->SetProperty(QStringLiteral("X"), 2);
        w->SaveToFile(files + QStringLiteral("Karta.tvn"));
    }

    TForm1 form;
    form.List->Update();
    const int runs = 51;
    const double open = medianMs(runs, [&] {
        form.List->SetItemIndex(form.List->IndexOfName(QStringLiteral("Karta.tvn")));
        form.ListDblClick();
    });
    const double save = medianMs(runs, [&] {
        CardModified = true;
        form.SpeedButton3Click();
    });

    // The same three files by hand, as durable: zip writes a new archive, sync flushes it and
    // its folder. Process starts included, as a user pays them.
    const QString anchorDir = folder.path() + QStringLiteral("/anchor");
    QDir().mkpath(anchorDir);
    const QString anchorZip = anchorDir + QStringLiteral("/Karta.zip");
    const QStringList working{TempDir + QStringLiteral("Karta.tbl"), TempDir + QStringLiteral("Karta.txt"),
                              TempDir + QStringLiteral("Karta1.bmp")};
    bool anchorFailed = false;
    const double anchor = medianMs(runs, [&] {
        QFile::remove(anchorZip);
        const int zip = QProcess::execute(QStringLiteral("zip"), QStringList{"-2", "-q", "-j", anchorZip} + working);
        const int sync = QProcess::execute(QStringLiteral("sync"), {anchorZip, anchorDir});
        anchorFailed = anchorFailed || zip != 0 || sync != 0;
    });

    // 10,000 archives in the folder.
    const QByteArray card = [&] {
        QFile f(files + QStringLiteral("Karta.tvn"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (int i = 0; i < 10000; ++i)
        writeFile(files + QStringLiteral("Karta č. %1.tvn").arg(i), card);
    const double refill = medianMs(11, [&] { form.List->Update(); });

    std::printf("open a typical card:        median %8.3f ms\n", open);
    std::printf("save a typical card:        median %8.3f ms (durable)\n", save);
    if (anchorFailed)
        std::printf("zip -2 + sync:              not run (zip or sync missing)\n");
    else
        std::printf("zip -2 + sync, same files:  median %8.3f ms (durable), save / zip = %.2f\n", anchor,
                    save / anchor);
    std::printf("refill list, %d cards:   median %8.3f ms\n", form.List->Count(), refill);
    return 0;
}
