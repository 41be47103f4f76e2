#pragma once
// Message, question, error and input boxes, all captioned with the application title.
// Tests can script the answers so that no box blocks them, and read what was shown.

#include <QList>
#include <QString>
#include <QVariant>

// A box with one OK button.
void ShowMessage(const QString& text);
// A question without icon with Yes and No; true for Yes. Closing the box is No.
bool AskYesNo(const QString& text);
// The error box: stop icon, the error's text.
void ShowErrorBox(const QString& text);
// One-line input box; Cancel returns the initial text.
QString InputBox(const QString& caption, const QString& prompt, const QString& initial);

class QFileDialog;
// Runs a file-open dialog; the chosen file's full path, or an empty text on Cancel.
QString ExecuteOpenDialog(QFileDialog* dialog);

// Closes the innermost open message, question or error box as if No (or OK) was chosen.
// Returns false when no such box is open.
bool CloseOpenBox();

// --- test seams ---
struct ShownBox {
    enum Kind { Message, Question, Error, Input, FileOpen } kind;
    QString caption;
    QString text;
};
// Every box shown since the last clear, in order.
QList<ShownBox>& ShownBoxes();
// While scripted, no box is shown: messages are taken as read, questions and input boxes
// take the queued answers in order (a bool for a question, a QString or an invalid
// QVariant for Cancel for an input box); with nothing queued a question is No and an
// input box is cancelled.
void SetScriptedBoxes(bool scripted);
void QueueBoxAnswer(const QVariant& answer);
