/*
 * Sets up fixed-size dialogs placed by absolute geometry. TDialogForm centres itself on the main
 * window at each showing, then runs FormShow, and sends keys that carry text to FormKeyPress
 * inside Guarded. The free functions fix a dialog's flags, size, background and font, and build
 * heading labels, flat tool buttons and link-styled labels. Centring does nothing while Form1 is
 * null.
 */
#include "DialogSupport.h"

#include "Application.h"
#include "Unit1.h"

#include <QKeyEvent>

void TDialogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred at every showing, not only the first, so the dialog follows the main window if it
    // has moved since.
    CentreOnMainWindow(this);
    FormShow();
}

void TDialogForm::keyPressEvent(QKeyEvent* event)
{
    // Keys with no text, such as arrows or bare modifiers, keep QDialog's own handling; of the
    // rest, only the first character reaches FormKeyPress.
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
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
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
    // Placed by its client area, which the window system puts where asked at every showing; a
    // frame position before the first showing would land the client there. The frame is not
    // known until the dialog was shown once: it is taken to be the main window's till then.
    const auto frameOf = [](const QWidget* w) {
        const QRect outer = w->frameGeometry();
        const QRect inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    const QMargins own = frameOf(dialog);
    // Null margins mean the dialog has never been shown.
    const QMargins frame = own.isNull() ? frameOf(Form1) : own;
    const QRect main = Form1->frameGeometry();
    const QSize whole = dialog->size().grownBy(frame);
    // E.g. main at (100,50), 800x600; dialog 400x300 with frame margins 4,24,4,4 gives a whole of
    // 408x328, a frame at (296,186) and the client at (300,210).
    const QPoint frameTopLeft =
        main.topLeft() + QPoint((main.width() - whole.width()) / 2, (main.height() - whole.height()) / 2);
    dialog->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), dialog->size()));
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

QToolButton* DialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon, const QRect& geometry)
{
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    // The button never takes keyboard focus, so clicking it leaves focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(geometry);
    return b;
}

void ShowAsLink(QLabel* label, QFont font)
{
    font.setUnderline(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    label->setCursor(Qt::PointingHandCursor);
}
