// The print commands on a machine without printers.

#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QtTest>

class TstPrintNone : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fx.setUp(); }
    void cleanup() { m_fx.tearDown(); }

    void printSettingsSaysNoPrinter();

private:
    MainWindowFixture m_fx;
};

void TstPrintNone::printSettingsSaysNoPrinter()
{
    m_fx.start();
    ShownBoxes().clear();
    m_fx.form->Printsettings1->trigger();
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Nenalezena žádná tiskárna!")});
    QVERIFY(shownErrors().isEmpty());
}

int main(int argc, char** argv)
{
    // A print server that is not there: no printer is installed.
    QTemporaryDir nowhere;
    qputenv("CUPS_SERVER", QFile::encodeName(nowhere.path() + QStringLiteral("/cups.sock")));
    QApplication app(argc, argv);
    TstPrintNone test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printnone.moc"
