#pragma once
// The updater's window with the version check, the download and the hand-over.

#include "Application.h"
#include "ProgramTitle.h"
#include "UrlDownload.h"
#include "VclControls.h"

#include <QByteArray>
#include <QLabel>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>

inline const QString VersionFileName = QStringLiteral("ver.txt");

// The running GTivona's build number, from the command line, and the newest one, from the
// version file.
extern qint32 RunningBuild;
extern qint32 LatestBuild;
// The downloaded program's full path, made once per download.
extern QString DownloadFileName;

// Build-time settings. Only the test build points them elsewhere.
extern QString VersionFileAddress;
extern QString DownloadAddress;
// The maker's public key (32 bytes); empty: no download is accepted.
extern QByteArray UpdatePublicKey;
// The one-second step of the waits, in milliseconds.
extern int StepMs;
// Bounds of the two downloads: the version file is two short lines, and no transfer may stall.
extern TDownloadLimits VersionFileLimits;
extern TDownloadLimits ProgramFileLimits;

// The first command-line argument as given, read before the toolkit takes its own options.
extern QString CommandLineArgument;

// Told of every change the user can see and of every step of the waits; the test build
// listens, the shipped build leaves it unset.
extern void (*UpdaterTrace)(const QString& line);

// A label that serves as a button.
class TButtonLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Click();
    void MouseEnter();
    void MouseLeave();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    QLabel* Status;
    TButtonLabel* OkPanel;
    TPanel* YNPanel;
    TButtonLabel* Label2;  // "Ne"
    TButtonLabel* Label1;  // "Ano"
    QLabel* Panel1;
    QTimer* LaunchTimer;

    void LaunchTimerTimer();
    void UpdateGTivon1();
    void UpdateGTivon2();
    void OkPanelClick();
    void Label2Click();
    void Label1Click();
    void FormClose();
    void OkPanelMouseEnter();
    void OkPanelMouseLeave();
    void Label1MouseEnter();
    void Label1MouseLeave();
    void Label2MouseEnter();
    void Label2MouseLeave();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const QString& text, int pixelSize);
    void showStrip(QWidget* strip);
    void sleepStep(int ms);
    void downloadProgram();
    void verificationFailed();
    TPanel* m_client;
    // Held from "Ano" on: one hand-over at a time.
    std::unique_ptr<TLock> m_handOver;
    // The program's transfer while it runs, and the request that it stop.
    std::unique_ptr<QThread> m_transfer;
    std::atomic<bool> m_abortTransfer = false;
    // Hand-overs from this folder completed before this window was made.
    qint64 m_handOversAtStart;
};

extern TForm1* Form1;

// The close request to the running GTivona; false when none listens.
bool CloseHandshake();
