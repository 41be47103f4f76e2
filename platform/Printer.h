#pragma once
// The platform's printer over Qt Print Support and CUPS: the installed printers and the
// printer setup dialog.

#include <QObject>
#include <QStringList>

class QWidget;

// Names of the installed printers, in the platform's order.
QStringList InstalledPrinters();

// The printer setup dialog: paper, orientation and margins for the jobs that follow.
class TPrinterSetupDialog : public QObject {
public:
    explicit TPrinterSetupDialog(QWidget* owner);
    // Runs the dialog modally over its owner; true when the user accepted it.
    bool Execute();

private:
    QWidget* m_owner;
};
