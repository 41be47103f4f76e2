// The print commands with no printer installed (a print server without queues).

#include "Dialogs.h"
#include "Printer.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit7.h"
#include "cups/PrintServerTest.h"

#include <QProcess>
#include <QtTest>

class TstPrintNone : public QObject {
    Q_OBJECT
private slots:
    // The print-server check runs before the fixture is set up, so a case stopped by the check has
    // no fixture built for it.
    void init()
    {
        REQUIRE_PRINT_SERVER();
        m_fx.setUp();
    }
    void cleanup() { m_fx.tearDown(); }

    void printSettingsSaysNoPrinter();
    void dialogWithoutPrinter();
    void printFailsAtChoosingPrinter_data();
    void printFailsAtChoosingPrinter();
    void printerInstalledAfterStartIsNotUsed();

private:
    MainWindowFixture m_fx;
};

void TstPrintNone::printSettingsSaysNoPrinter()
{
    m_fx.start();
    // Start-up may already have shown boxes, so they are cleared and only the boxes of the command
    // under test are compared.
    ShownBoxes().clear();
    m_fx.form->Printsettings1->trigger();
    // The text ends in "!" here; the print dialog's message further down ends in "." and is
    // compared exactly too.
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Nenalezena žádná tiskárna!")});
    QVERIFY(shownErrors().isEmpty());
}

void TstPrintNone::dialogWithoutPrinter()
{
    m_fx.makeCard(QStringLiteral("Karta"), {{QStringLiteral("Karta1.bmp"), solidBitmap(255, 0, 0)}});
    m_fx.start();
    // With no queue the list holds just the placeholder row, no page bitmap is made, and the print
    // panel sits beyond the form's right edge.
    QCOMPARE(PrintForm->ListBox1->count(), 1);
    QCOMPARE(PrintForm->ListBox1->item(0)->text(), QStringLiteral("* Printers *"));
    QVERIFY(!PageBitmap);
    QVERIFY(PrintForm->PrintPanel->x() >= PrintForm->width());
    m_fx.openEntry(QStringLiteral("Karta.tvn"));
    ShownBoxes().clear();
    m_fx.form->Selecteditem1->trigger();
    // The dialog opens all the same; the picture option is only a variable now.
    QCOMPARE(shownMessages(), QStringList{QStringLiteral("Nenalezena žádná tiskárna.")});
    QVERIFY(PrintForm->isVisible());
    QCOMPARE(PrintForm->Label1->text(), QStringLiteral("Tisk: Karta"));
    // The picture option stays checked, and the PicPrint and GrayPrint variables still follow the
    // boxes.
    QVERIFY(PrintForm->PicPrintCheck->isChecked());
    QVERIFY(PicPrint);
    PrintForm->GrayPrintCheck->click();
    QVERIFY(GrayPrint);
    QVERIFY(!PageBitmap);
    m_fx.form->Listofitems1->trigger();
    // The second command adds one more message since the clear, making two in all.
    QCOMPARE(shownMessages().size(), 2);
}

void TstPrintNone::printFailsAtChoosingPrinter_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("error");
    // Row -1 means no row is selected; row 0 is the placeholder, the list's only row and no real
    // printer.
    QTest::newRow("none selected") << -1 << "There is no default printer currently selected";
    QTest::newRow("placeholder selected") << 0 << "Printer index out of range";
}

void TstPrintNone::printFailsAtChoosingPrinter()
{
    QFETCH(int, selected);
    QFETCH(QString, error);
    m_fx.start();
    m_fx.form->Listofitems1->trigger();
    PrintForm->ListBox1->setCurrentRow(selected);
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    QCOMPARE(shownErrors(), QStringList{error});
    // After the failure the panel is hidden, the close button is back, the dialog stays open and
    // no job has started.
    QVERIFY(!PrintForm->PrintPanel->isVisible());
    QVERIFY(PrintForm->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(PrintForm->isVisible());
    QVERIFY(!Printer()->Printing());
}

void TstPrintNone::printerInstalledAfterStartIsNotUsed()
{
    m_fx.makeCard(QStringLiteral("Karta"), {{QStringLiteral("Karta.tbl"), "a=1\r\n"}});
    m_fx.start();
    m_fx.openEntry(QStringLiteral("Karta.tvn"));
    m_fx.form->Selecteditem1->trigger();
    // The printer list was read when the dialog was made: there is still no page to print.
    QVERIFY(TestPrintServer()->addQueue(QStringLiteral("LATE")));
    ShownBoxes().clear();
    PrintForm->SpeedButton1->click();
    // The late queue is removed before any check, so a failing comparison cannot leave it
    // installed for later cases.
    QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("LATE")});
    QCOMPARE(shownErrors(), QStringList{QStringLiteral("There is no default printer currently selected")});
    QVERIFY(!Printer()->Printing());
    QVERIFY(!PrintForm->PrintPanel->isVisible());
}

int main(int argc, char** argv)
{
    TstPrintNone test;
    return RunPrintServerTests(argc, argv, &test, QString());
}

#include "tst_printnone.moc"
