#pragma once
// Message, question, error and input boxes, all captioned with the application title.
// Tests can script the answers so that no box blocks them, and read what was shown.

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

// A box with one OK button.
void ShowMessage(const QString& text);
// A question without icon with Yes and No; true for Yes. The user must choose: Esc and the
// close box do nothing.
bool AskYesNo(const QString& text);
// The error box: stop icon, the error's text.
void ShowErrorBox(const QString& text);
// One-line input box: a pasted line break ends the text. Cancel returns the initial text.
QString InputBox(const QString& caption, const QString& prompt, const QString& initial);

// The platform's file-open dialog: one object for the run, which opens with the file chosen
// last. The dialog window itself, and with it every listing of a folder, is made when it is
// first shown. It lists folders always and shows hidden files; a typed name need not exist.
class TOpenDialog : public QObject {
public:
    // Owned by owner, like the window it makes.
    TOpenDialog(QWidget* owner, const QString& title);
    ~TOpenDialog() override;

    QString Title() const { return m_title; }
    // Pairs of label and patterns, all divided by "|"; patterns divided by ";". "*.*" is
    // every file, with or without an extension. The labels are shown as they stand.
    void SetFilter(const QString& filter);
    QStringList FilterLabels() const;
    // The window, made on the first call.
    QFileDialog* Dialog();
    bool IsMade() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_owner;
    QString m_title;
    QStringList m_nameFilters;
    QPointer<QFileDialog> m_dialog;
};

// Runs a file-open dialog; the chosen file's full path, or an empty text on Cancel.
QString ExecuteOpenDialog(TOpenDialog* dialog);

// A close request while a box is open: the innermost box, when it has only OK, closes as OK;
// a question box stays for the user and the request is dropped, so that no unsaved change is
// answered away. Returns false when no box is open.
bool CloseRequestToBox();

// --- test seams ---
struct ShownBox {
    enum Kind { Message, Question, Error, Input, FileOpen } kind;
    QString caption;
    QString text;
};
// Every box shown since the last clear, in order, once recording has begun; the program
// itself records none.
QList<ShownBox>& ShownBoxes();
// Records every box from now on, shown or scripted.
void RecordShownBoxes();
// Begins recording. While scripted, no box is shown: messages are taken as read, questions and input boxes
// take the queued answers in order (a bool for a question, a QString or an invalid
// QVariant for Cancel for an input box); with nothing queued a question is No and an
// input box is cancelled.
void SetScriptedBoxes(bool scripted);
void QueueBoxAnswer(const QVariant& answer);
