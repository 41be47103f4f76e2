#include "Printer.h"

#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

QStringList InstalledPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

TPrinterSetupDialog::TPrinterSetupDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

bool TPrinterSetupDialog::Execute()
{
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, m_owner);
    return dialog.exec() == QDialog::Accepted;
}
