#include "Dialogs.h"

#include "Application.h"
#include "VclControls.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace {
bool g_scripted = false;
bool g_recording = false;
QList<QVariant> g_answers;

// The boxes shown, kept only while a test records them: the program itself keeps none.
class ShownRecord {
public:
    void append(const ShownBox& box)
    {
        if (g_recording)
            m_boxes.append(box);
    }
    QList<ShownBox>& boxes() { return m_boxes; }

private:
    QList<ShownBox> m_boxes;
};
ShownRecord g_shown;
// Boxes being shown, innermost last; a close request reaches the innermost one.
QList<QPointer<QMessageBox>> g_open;

// A question has no way out but its buttons.
class TQuestionBox : public QMessageBox {
public:
    explicit TQuestionBox(const QString& text)
        : QMessageBox(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Yes | QMessageBox::No)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QVariant takeAnswer()
{
    return g_answers.isEmpty() ? QVariant() : g_answers.takeFirst();
}

int runBox(QMessageBox& box)
{
    g_open.append(&box);
    const int result = box.exec();
    g_open.removeAll(&box);
    return result;
}

void showOkBox(ShownBox::Kind kind, QMessageBox::Icon icon, const QString& text)
{
    g_shown.append({kind, ApplicationTitle(), text});
    if (g_scripted)
        return;
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::Ok);
    runBox(box);
}
}  // namespace

void ShowMessage(const QString& text)
{
    showOkBox(ShownBox::Message, QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text)
{
    showOkBox(ShownBox::Error, QMessageBox::Critical, text);
}

bool AskYesNo(const QString& text)
{
    g_shown.append({ShownBox::Question, ApplicationTitle(), text});
    if (g_scripted)
        return takeAnswer().toBool();
    TQuestionBox box(text);
    return runBox(box) == QMessageBox::Yes;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& initial)
{
    g_shown.append({ShownBox::Input, caption, prompt});
    if (g_scripted) {
        const QVariant answer = takeAnswer();
        return answer.isValid() ? answer.toString() : initial;
    }
    QInputDialog dialog;
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    if (auto* edit = dialog.findChild<QLineEdit*>())
        SetOneLine(edit);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : initial;
}

TOpenDialog::TOpenDialog(QWidget* owner, const QString& title) : QObject(owner), m_owner(owner), m_title(title) {}

TOpenDialog::~TOpenDialog()
{
    // The dialog's destruction still sends events to it and its lists: they must not reach a
    // filter that takes the half-destroyed object for a dialog.
    if (m_dialog) {
        m_dialog->removeEventFilter(this);
        for (QCompleter* completer : m_dialog->findChildren<QCompleter*>())
            completer->popup()->removeEventFilter(this);
    }
    delete m_dialog;
}

void TOpenDialog::SetFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    m_nameFilters.clear();
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        // Qt's "*.*" wants a dot in the name.
        for (QString& p : patterns) {
            if (p == u"*.*")
                p = QStringLiteral("*");
        }
        m_nameFilters << parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    if (m_dialog)
        m_dialog->setNameFilters(m_nameFilters);
}

QStringList TOpenDialog::FilterLabels() const
{
    QStringList labels;
    for (const QString& f : m_nameFilters)
        labels << f.left(f.lastIndexOf(QStringLiteral(" (")));
    return labels;
}

bool TOpenDialog::IsMade() const
{
    return m_dialog;
}

QFileDialog* TOpenDialog::Dialog()
{
    if (m_dialog)
        return m_dialog;
    m_dialog = new QFileDialog(m_owner, m_title);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The labels alone, as the platform's dialog shows them.
    m_dialog->setOption(QFileDialog::HideNameFilterDetails);
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog->setFileMode(QFileDialog::AnyFile);
    // AllDirs: folders whatever the name filter, so the user can walk to another folder.
    m_dialog->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    m_dialog->setSizeGripEnabled(true);
    m_dialog->setNameFilters(m_nameFilters);
    // The name completer's list is a window of its own: it goes with the dialog, and it may
    // open once the folder it completes in has been read, after the dialog has closed.
    m_dialog->installEventFilter(this);
    for (QCompleter* completer : m_dialog->findChildren<QCompleter*>())
        completer->popup()->installEventFilter(this);
    return m_dialog;
}

bool TOpenDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (m_dialog && watched == m_dialog && event->type() == QEvent::Hide) {
        for (QCompleter* completer : m_dialog->findChildren<QCompleter*>())
            completer->popup()->hide();
    } else if (m_dialog && watched != m_dialog && event->type() == QEvent::Show && !m_dialog->isVisible()) {
        // Hidden once the show is done; hiding from within it would be undone.
        QMetaObject::invokeMethod(qobject_cast<QWidget*>(watched), &QWidget::hide, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

QString ExecuteOpenDialog(TOpenDialog* dialog)
{
    g_shown.append({ShownBox::FileOpen, dialog->Title(), dialog->FilterLabels().join(u'\n')});
    if (g_scripted) {
        const QVariant answer = takeAnswer();
        return answer.isValid() ? answer.toString() : QString();
    }
    QFileDialog* window = dialog->Dialog();
    if (window->exec() != QDialog::Accepted || window->selectedFiles().isEmpty())
        return QString();
    return window->selectedFiles().constFirst();
}

bool CloseRequestToBox()
{
    g_open.removeIf([](const QPointer<QMessageBox>& box) { return box.isNull(); });
    if (g_open.isEmpty())
        return false;
    QMessageBox* box = g_open.constLast();
    if (!(box->standardButtons() & QMessageBox::No)) {
        g_open.removeLast();
        box->done(QMessageBox::Ok);
    }
    return true;
}

QList<ShownBox>& ShownBoxes()
{
    return g_shown.boxes();
}

void RecordShownBoxes()
{
    g_recording = true;
}

void SetScriptedBoxes(bool scripted)
{
    RecordShownBoxes();
    g_scripted = scripted;
    g_answers.clear();
}

void QueueBoxAnswer(const QVariant& answer)
{
    g_answers.append(answer);
}
