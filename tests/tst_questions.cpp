// The save question, answered only by its buttons: Esc, the close box and the updater's close
// request leave it open and the changes in place, on every road that asks it.

#include "Application.h"
#include "Dialogs.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit6.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

class TstQuestions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveQuestion_data();
    void saveQuestion();

private:
    MainWindowFixture m_fx;
};

void TstQuestions::init()
{
    m_fx.setUp();
    m_fx.start();
    m_fx.form->show();
    // The main form must be the active window so that the key clicks of the search road reach it.
    QApplication::setActiveWindow(m_fx.form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_fx.form.get()));
}

void TstQuestions::cleanup()
{
    // Boxes are scripted again even when saveQuestion failed while they were real.
    SetScriptedBoxes(true);
    m_fx.tearDown();
}

void TstQuestions::saveQuestion_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("way");
    // Three roads by three ways gives nine rows, for example "exit, Esc".
    for (const char* road : {"another card", "exit", "search result"})
        for (const char* way : {"Esc", "close box", "close request"})
            QTest::addRow("%s, %s", road, way) << QString::fromLatin1(road) << QString::fromLatin1(way);
}

void TstQuestions::saveQuestion()
{
    QFETCH(QString, road);
    QFETCH(QString, way);
    TForm1* f = m_fx.form.get();
    m_fx.makeCard("A", {{"A.txt", "slovo"}});
    const QString b = m_fx.makeCard("B", {{"B.tbl", "b=2\r\n"}});
    f->List->Update();
    m_fx.openEntry("B.tvn");
    // With AutoSave off, leaving the modified card asks the question instead of saving.
    AutoSave = false;
    f->Memo1->setPlainText("changed");
    QVERIFY(CardModified);

    // Real boxes run their own modal loop, in which the poll timer still fires and can find the
    // box.
    SetScriptedBoxes(false);
    QString asked;
    bool stayed = false, keptChanges = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The search road may bring up the find form first; it is closed and polling goes on.
        if (modal == FindForm) {
            FindForm->close();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        // The poll stops before it acts, so it handles only the first message box.
        poll.stop();
        asked = box->text();
        if (way == "Esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (way == "close box")
            box->close();
        else
            CloseHandshake();
        // Pending events are processed so that the Esc, the close or the close request takes
        // effect before the box is checked.
        QCoreApplication::processEvents();
        stayed = box->isVisible() && QApplication::activeModalWidget() == box;
        keptChanges = CardModified && f->Memo1->toPlainText() == "changed";
        // Yes then answers the question, which saves the changes and lets the road go on.
        box->button(QMessageBox::Yes)->click();
    });
    poll.start(20);
    if (road == "another card") {
        m_fx.openEntry("A.tvn");
    } else if (road == "exit") {
        Guarded([f] { f->SpeedButton5Click(); });
    } else {
        f->Edit2->setText("slovo");
        QTest::keyClick(f->Edit2, Qt::Key_Return);
        QApplication::setActiveWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f));
        QTest::keyClick(f, Qt::Key_F3);
    }
    SetScriptedBoxes(true);

    QCOMPARE(asked, QStringLiteral("Uložit změny v \"B\" ?"));
    QVERIFY(stayed);
    QVERIFY(keptChanges);
    // Yes, chosen afterwards, saved them.
    QCOMPARE(archiveMembers(b).value("B.txt"), QByteArray("changed"));
    // Only the exit road ends the program; the other two go on to card A.
    QCOMPARE(m_fx.ended, road == "exit" ? 1 : 0);
    if (road != "exit")
        QCOMPARE(CardName, QStringLiteral("A"));
}

QTEST_MAIN(TstQuestions)
#include "tst_questions.moc"
