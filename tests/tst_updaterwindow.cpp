// The updater's window in process: its components, the strips and the hover colours.

#include "Application.h"
#include "Unit1.h"

#include <QEnterEvent>
#include <QtTest>

class TstUpdaterWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void initialLook();
    void launchTimer();
    void strips_data();
    void strips();
    void buttonLabels_data();
    void buttonLabels();

private:
    std::unique_ptr<TForm1> m_form;
    int m_ended = 0;
};

void TstUpdaterWindow::init()
{
    m_ended = 0;
    SetEndProcessHandler([this](int) { ++m_ended; });
    m_form = std::make_unique<TForm1>();
    // The check itself is the process tests' part.
    m_form->LaunchTimer->stop();
    m_form->show();
}

void TstUpdaterWindow::cleanup()
{
    m_form.reset();
    SetEndProcessHandler({});
}

void TstUpdaterWindow::initialLook()
{
    TForm1& f = *m_form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Aktualizace Gorvalis Tivony"));
    QCOMPARE(f.size(), QSize(261, 141));
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QCOMPARE(f.Status->text(), QStringLiteral("Kontrola aktualizací..."));
    QCOMPARE(f.Status->geometry(), QRect(0, 0, 261, 116));
    QCOMPARE(f.Status->alignment(), Qt::AlignCenter);
    QVERIFY(f.Status->wordWrap());
    QCOMPARE(f.Status->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(f.Status->font().pixelSize(), 21);

    QCOMPARE(f.Panel1->text(), QStringLiteral("Gorvalis Tivona  "));
    QCOMPARE(f.Panel1->geometry(), QRect(0, 116, 261, 25));
    QVERIFY(f.Panel1->alignment() & Qt::AlignRight);
    QCOMPARE(f.Panel1->font().pixelSize(), 12);
    QCOMPARE(f.Panel1->palette().color(QPalette::WindowText), QColor(0, 128, 0));

    // Each control holds its whole text in the face it draws with, whatever the platform put
    // in place of the maker's face.
    f.YNPanel->show();
    for (QLabel* l : {f.Status, static_cast<QLabel*>(f.OkPanel), static_cast<QLabel*>(f.Label1),
                      static_cast<QLabel*>(f.Label2), f.Panel1}) {
        const QRect needed =
            QFontMetrics(l->font()).boundingRect(l->contentsRect(), int(l->alignment()) | Qt::TextWordWrap, l->text());
        QVERIFY2(l->contentsRect().contains(needed), qPrintable(l->text()));
    }
    f.YNPanel->hide();
    QVERIFY(f.OkPanel->isHidden());
    QVERIFY(f.YNPanel->isHidden());
    QCOMPARE(f.Label2->text(), QStringLiteral("Ne"));
    QCOMPARE(f.Label2->pos(), QPoint(72, 2));
    QCOMPARE(f.Label1->text(), QStringLiteral("Ano"));
    QCOMPARE(f.Label1->pos(), QPoint(176, 2));
    QCOMPARE(f.Label1->font().pixelSize(), 17);
    QCOMPARE(f.OkPanel->font().pixelSize(), 19);
}

void TstUpdaterWindow::launchTimer()
{
    // The timer runs with the window from its creation; its first tick runs the check (here,
    // with no argument, the end) and switches the timer off, so the check runs once.
    m_form.reset();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(m_form->LaunchTimer->isActive());
    QCOMPARE(m_ended, 0);
    QTRY_COMPARE(m_ended, 1);
    QVERIFY(!m_form->LaunchTimer->isActive());
}

void TstUpdaterWindow::strips_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("Ok") << true;
    QTest::newRow("Ne and Ano") << false;
}

void TstUpdaterWindow::strips()
{
    // Either strip sits between the status and the bottom panel; the status takes the rest.
    QFETCH(bool, ok);
    QWidget* strip = ok ? static_cast<QWidget*>(m_form->OkPanel) : static_cast<QWidget*>(m_form->YNPanel);
    const int height = ok ? 31 : 36;
    strip->show();
    QCOMPARE(strip->geometry(), QRect(0, 116 - height, 261, height));
    QCOMPARE(m_form->Status->geometry(), QRect(0, 0, 261, 116 - height));
    QCOMPARE(strip->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(m_form->size(), QSize(261, 141));
}

void TstUpdaterWindow::buttonLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ends");
    QTest::newRow("Ok") << "OkPanel" << true;
    QTest::newRow("Ne") << "Label2" << true;
    QTest::newRow("Ano") << "Label1" << false;
}

void TstUpdaterWindow::buttonLabels()
{
    QFETCH(QString, name);
    QFETCH(bool, ends);
    TButtonLabel* label = name == "OkPanel" ? m_form->OkPanel : name == "Label1" ? m_form->Label1 : m_form->Label2;
    label->parentWidget()->show();
    label->show();
    const auto color = [label] { return label->palette().color(QPalette::WindowText); };
    QCOMPARE(color(), QColor(0, 128, 0));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(label, &enter);
    QCOMPARE(color(), QColor(0, 74, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    QCOMPARE(color(), QColor(0, 128, 0));

    if (ends) {
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(m_ended, 1);
    }
    // The close box ends at once too.
    m_form->close();
    QCOMPARE(m_ended, ends ? 2 : 1);
}

QTEST_MAIN(TstUpdaterWindow)
#include "tst_updaterwindow.moc"
