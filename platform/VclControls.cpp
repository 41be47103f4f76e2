/*
 * Makes Qt widgets behave like the class library's controls. Line edits share one TEditValidator
 * that strips line breaks and passes text through Cp1250Text. TMemo passes keystrokes,
 * input-method commits and pasted text through Cp1250Text before its base class sees them. TPanel
 * places its children by a TAlign kept as a dynamic property on each child, and runs Realign again
 * on its own resize and on a child's show, hide or resize, which it sees through an event filter.
 * TSplitter resizes the sibling before it and asks the panel to realign, while TImage and TShape
 * only paint.
 */
#include "VclControls.h"

#include "Cp1250.h"

#include <QChildEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

namespace {
// SetAlign stores the TAlign here as an int. A widget that never got the property reads back as 0,
// which is TAlign::None because None is the first enumerator.
const char* const kAlignProperty = "vclAlign";

// Reuses the edit's TEditValidator, or installs a new one with no options, owned by the edit. This
// lets SetOneLine and SetCodePageOnly add to one validator instead of replacing each other's. Any
// validator of another type is replaced.
TEditValidator* editValidator(QLineEdit* edit)
{
    // validator() returns a const pointer, so the cast is needed to hand back a validator that
    // AddOptions can change.
    if (auto* validator = dynamic_cast<TEditValidator*>(const_cast<QValidator*>(edit->validator())))
        return validator;
    auto* validator = new TEditValidator(0, edit);
    edit->setValidator(validator);
    return validator;
}
}  // namespace

// Sees the text after each change, with the caret just behind the inserted text.
QValidator::State TEditValidator::validate(QString& input, int& pos) const
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]"));
    if (m_options & OneLine) {
        const qsizetype first = input.indexOf(lineBreak);
        if (first >= 0) {
            // The cut runs from the first break to past the last break, or to the caret if that is
            // further. For example, pasting "1\n2" into "ab|cd" gives "ab1\n2cd" with pos 5: first
            // is 3, after is max(5, 4) = 5, so the result is "ab1cd" and the caret sits at 3.
            const qsizetype after = qMax<qsizetype>(pos, input.lastIndexOf(lineBreak) + 1);
            input = input.left(first) + input.mid(after);
            pos = int(first);
        }
    }
    if (m_options & CodePage) {
        QString stored = Cp1250Text(input);
        if (stored != input) {
            // A pair of surrogates becomes one "?".
            pos = int(Cp1250Text(input.left(pos)).size());
            input = std::move(stored);
        }
    }
    // Text is corrected in place, never refused, so every input ends as Acceptable.
    return Acceptable;
}

void SetOneLine(QLineEdit* edit)
{
    // AddOptions ORs the bit in, so calling both setters on one edit keeps both behaviours.
    editValidator(edit)->AddOptions(TEditValidator::OneLine);
}

void SetCodePageOnly(QLineEdit* edit)
{
    editValidator(edit)->AddOptions(TEditValidator::CodePage);
}

bool IsMenuKey(const QKeyEvent* event)
{
    // Alt alone, or Alt with a key that yields no text, is not a menu key.
    return (event->modifiers() & Qt::AltModifier) && !event->text().isEmpty();
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    // The event is accepted but not passed on, so the memo types nothing and the key goes no
    // further.
    if (IsMenuKey(event)) {
        event->accept();
        return;
    }
    const QString text = Cp1250Text(event->text());
    if (text == event->text()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The copy keeps every field of the original but the text. Its acceptance is copied back
    // afterwards, so the caller sees whether the memo used the key.
    QKeyEvent stored(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(), event->count(),
                     event->device());
    QPlainTextEdit::keyPressEvent(&stored);
    event->setAccepted(stored.isAccepted());
}

void TMemo::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = Cp1250Text(event->commitString());
    if (commit == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Only the commit string is converted. The preedit, its attributes and the replacement range
    // go through unchanged.
    QInputMethodEvent stored(event->preeditString(), event->attributes());
    stored.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&stored);
    event->setAccepted(stored.isAccepted());
}

void TMemo::insertFromMimeData(const QMimeData* source)
{
    // Plain text alone, so that no other form of the data brings the characters back.
    if (!source->hasText()) {
        // Data without text is passed on as it came.
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // The new QMimeData carries only the converted text, so the base class cannot fall back on an
    // unconverted HTML or other format.
    QMimeData stored;
    stored.setText(Cp1250Text(source->text()));
    QPlainTextEdit::insertFromMimeData(&stored);
}

// An edit control of the class library's platform drags no text: a press in the selection
// places the caret, as anywhere else, and a move selects from there.
void TMemo::mousePressEvent(QMouseEvent* event)
{
    // A Shift press extends the selection, so the selection is left as it is in that case.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) && textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    QPlainTextEdit::mousePressEvent(event);
}

void SetAlign(QWidget* control, TAlign align)
{
    // A parent that is not a TPanel just keeps the property. A TPanel places the control at once.
    control->setProperty(kAlignProperty, int(align));
    if (auto* panel = qobject_cast<TPanel*>(control->parentWidget()))
        panel->Realign();
}

TAlign GetAlign(const QWidget* control)
{
    return TAlign(control->property(kAlignProperty).toInt());
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

void TPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The signal is emitted before Realign, so a handler can change child sizes and have them used
    // in this layout.
    emit CanResize(width(), height());
    Realign();
}

void TPanel::childEvent(QChildEvent* event)
{
    QFrame::childEvent(event);
    // Every widget child gets the filter, aligned or not, so that a later SetAlign still has its
    // show, hide and resize events seen.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool TPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Showing or hiding a child changes which children take room.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        Realign();
        break;
    case QEvent::Resize:
        // The setGeometry calls inside Realign resize children while m_aligning is set, so those
        // resizes do not start another pass. A resize of an unaligned child changes nothing.
        if (!m_aligning && watched->isWidgetType() && GetAlign(static_cast<QWidget*>(watched)) != TAlign::None)
            Realign();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void TPanel::Realign()
{
    // Stops re-entry from child resize events raised by this pass.
    if (m_aligning)
        return;
    m_aligning = true;
    QRect rest = contentsRect();
    // Each alignment gets its own pass over the children, in creation order. For example, with a
    // contents rect of 200x100, a Top child 20 high gets y 0 to 19, a Bottom child 10 high gets y
    // 90, a Left child 30 wide gets x 0 at y 20 with height 70, and the Client child gets x 30, y
    // 20, 170x70.
    const TAlign order[] = {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client};
    for (TAlign pass : order) {
        for (QObject* obj : children()) {
            auto* w = qobject_cast<QWidget*>(obj);
            // Top-level windows parented here and hidden children take no room.
            if (!w || w->isWindow() || w->isHidden() || GetAlign(w) != pass)
                continue;
            switch (pass) {
            case TAlign::Top:
                w->setGeometry(rest.left(), rest.top(), rest.width(), w->height());
                rest.setTop(rest.top() + w->height());
                break;
            case TAlign::Bottom:
                // QRect::bottom() is inclusive, hence the +1. The same holds for right() below.
                w->setGeometry(rest.left(), rest.bottom() + 1 - w->height(), rest.width(), w->height());
                rest.setBottom(rest.bottom() - w->height());
                break;
            case TAlign::Left:
                w->setGeometry(rest.left(), rest.top(), w->width(), rest.height());
                rest.setLeft(rest.left() + w->width());
                break;
            case TAlign::Right:
                w->setGeometry(rest.right() + 1 - w->width(), rest.top(), w->width(), rest.height());
                rest.setRight(rest.right() - w->width());
                break;
            case TAlign::Client:
                // Once the side controls overrun the rest, its width or height can go negative, so
                // it is clamped to 0. Every Client child gets the same rectangle.
                w->setGeometry(rest.left(), rest.top(), qMax(0, rest.width()), qMax(0, rest.height()));
                break;
            case TAlign::None:
                break;
            }
        }
    }
    m_aligning = false;
}

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {}

bool TSplitter::vertical() const
{
    const TAlign a = GetAlign(this);
    return a == TAlign::Left || a == TAlign::Right;
}

QWidget* TSplitter::Neighbour() const
{
    // The visible control of the same alignment created just before the splitter.
    QWidget* found = nullptr;
    const TAlign a = GetAlign(this);
    // Needs a parent widget. Returns null when no earlier visible sibling has the same alignment.
    for (QObject* obj : parentWidget()->children()) {
        if (obj == this)
            break;
        auto* w = qobject_cast<QWidget*>(obj);
        if (w && !w->isHidden() && GetAlign(w) == a)
            found = w;
    }
    return found;
}

void TSplitter::MoveTo(int neighbourSize)
{
    QWidget* n = Neighbour();
    if (!n)
        return;
    // The control that fills the rest keeps at least the minimum too.
    const int current = vertical() ? n->width() : n->height();
    int room = current;
    for (QObject* obj : parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(obj);
        if (w && !w->isHidden() && GetAlign(w) == TAlign::Client)
            room += vertical() ? w->width() : w->height();
    }
    // room is the neighbour's size plus that of every visible Client sibling, so the size is
    // capped to leave m_minSize for the client. With a minimum of 30, a neighbour of 100 and a
    // client of 200, room is 300 and a request of 290 becomes 270. With autosnap, a request of 10
    // gives 0 (10 is below 15), and a request of 20 gives 30.
    int size = qMin(neighbourSize, room - m_minSize);
    if (size < m_minSize)
        size = m_autoSnap && neighbourSize < m_minSize / 2 ? 0 : m_minSize;
    size = qMax(0, size);
    if (vertical())
        n->resize(size, n->height());
    else
        n->resize(n->width(), size);
    // Realigning moves the splitter and the client to follow the neighbour's new size.
    if (auto* panel = qobject_cast<TPanel*>(parentWidget()))
        panel->Realign();
}

void TSplitter::mousePressEvent(QMouseEvent* event)
{
    // Presses of other buttons start no drag.
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // The offset of the press inside the splitter, along the drag axis, keeps that point of the
    // splitter under the cursor while dragging.
    m_grabOffset = vertical() ? int(event->position().x()) : int(event->position().y());
}

void TSplitter::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    QWidget* n = Neighbour();
    if (!n)
        return;
    const QPoint p = mapToParent(event->position().toPoint());
    const TAlign a = GetAlign(this);
    int size = 0;
    switch (a) {
    case TAlign::Left:
        // The new width is the splitter's new left edge minus the neighbour's left edge. With the
        // neighbour at x 0, a grab offset of 2 and the cursor at parent x 152, the width is 150.
        size = p.x() - m_grabOffset - n->x();
        break;
    case TAlign::Right:
        // The neighbour lies right of the splitter, so its size runs from the splitter's new right
        // end to the neighbour's right edge. With the neighbour ending at 399, a splitter 4 wide,
        // an offset of 1 and the cursor at 251, the size is 400 - 254 = 146.
        size = n->geometry().right() + 1 - (p.x() - m_grabOffset + width());
        break;
    case TAlign::Top:
        size = p.y() - m_grabOffset - n->y();
        break;
    case TAlign::Bottom:
        size = n->geometry().bottom() + 1 - (p.y() - m_grabOffset + height());
        break;
    // A splitter aligned None or Client does not drag.
    default:
        return;
    }
    MoveTo(size);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    // Moved is emitted once per finished drag, never by a direct MoveTo call.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    emit Moved();
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    // The picture is stretched to fill the widget, with its aspect ratio not kept.
    p.drawImage(rect(), m_picture);
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget after pressing in it gives no Click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color)
{
    m_color = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The whole rectangle is filled, white until SetBrushColor is called.
    p.fillRect(rect(), m_color);
}
