#pragma once
// Small controls with the behaviour of the class library that Qt lacks: panels that place
// their children by alignment, splitters that resize their neighbour, the image and the shape.

#include <QFrame>
#include <QImage>
#include <QPlainTextEdit>
#include <QValidator>
#include <QWidget>

class QKeyEvent;
class QLineEdit;

// What a one-line edit does to text as it enters, typed, pasted, dropped or set.
class TEditValidator : public QValidator {
public:
    enum Option { OneLine = 1, CodePage = 2 };
    TEditValidator(int options, QObject* parent) : QValidator(parent), m_options(options) {}
    void AddOptions(int options) { m_options |= options; }
    State validate(QString& input, int& pos) const override;

private:
    int m_options;
};

// A one-line edit holds no line break: text with line breaks, pasted, dropped or set, ends
// at its first one, as in a one-line edit of the class library. The text after the caret stays.
void SetOneLine(QLineEdit* edit);
// An edit whose text goes to a file of the code page shows what the file will hold: a
// character that the code page lacks becomes "?" as it enters, as an edit of the class
// library gets its input converted by the system.
void SetCodePageOnly(QLineEdit* edit);
// Alt with a key that makes a character: the class library gives it to the menu, and no edit
// types it.
bool IsMenuKey(const QKeyEvent* event);

// The memo of the class library, whose text goes to a file of the code page: a character that
// the code page lacks becomes "?" as it enters, and a menu key types nothing.
class TMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void mousePressEvent(QMouseEvent* event) override;
};

enum class TAlign { None, Top, Bottom, Left, Right, Client };

void SetAlign(QWidget* control, TAlign align);
TAlign GetAlign(const QWidget* control);

// A panel that places its aligned children, in creation order: top, bottom, left and right
// ones take their side of what is left, the client one fills the rest. Hidden children take
// no room. A resize handler may be set, run before the children are placed.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);
    void Realign();

signals:
    // About to be laid out with the new size (the class library's CanResize).
    void CanResize(int width, int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_aligning = false;
};

// Resizes the aligned control before it (on its side) when dragged.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    explicit TSplitter(QWidget* parent = nullptr);
    void SetMinSize(int minSize) { m_minSize = minSize; }
    int MinSize() const { return m_minSize; }
    // Dragged below its minimum, the neighbour snaps shut.
    void SetAutoSnap(bool snap) { m_autoSnap = snap; }
    // Moves the border so that the neighbour gets the given size, as a drag would.
    void MoveTo(int neighbourSize);
    QWidget* Neighbour() const;

signals:
    void Moved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool vertical() const;  // the border runs up and down (a left or right splitter)
    int m_minSize = 30;
    bool m_autoSnap = false;
    bool m_dragging = false;
    int m_grabOffset = 0;
};

// Shows its picture stretched to its own size.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};

// A filled rectangle without outline.
class TShape : public QWidget {
public:
    explicit TShape(QWidget* parent = nullptr);
    void SetBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color = Qt::white;
};
