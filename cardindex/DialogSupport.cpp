#include "DialogSupport.h"

#include "Application.h"
#include "Unit1.h"

#include <QKeyEvent>

void TDialogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnMainWindow(this);
    FormShow();
}

void TDialogForm::keyPressEvent(QKeyEvent* event)
{
    if (event->text().isEmpty()) {
        QDialog::keyPressEvent(event);
        return;
    }
    const QChar key = event->text().at(0);
    Guarded([&] { FormKeyPress(key); });
}

void SetBackground(QWidget* widget, TColor color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, ColorToQColor(color));
    widget->setPalette(pal);
}

void SetupFixedDialog(QDialog* dialog, const QString& caption, int clientWidth, int clientHeight)
{
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint);
    dialog->setFixedSize(clientWidth, clientHeight);
    dialog->setAutoFillBackground(true);
    SetBackground(dialog, BackColor);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(10);
    dialog->setFont(font);
}

void CentreOnMainWindow(QDialog* dialog)
{
    if (!Form1)
        return;
    const QRect main = Form1->frameGeometry();
    dialog->move(main.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

QLabel* DialogHeading(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* label = new QLabel(caption, parent);
    QFont bold = label->font();
    bold.setBold(true);
    bold.setPointSize(12);
    label->setFont(bold);
    label->setGeometry(geometry);
    return label;
}

QToolButton* DialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon,
                          const QRect& geometry)
{
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(geometry);
    return b;
}
