#include "Dialogs.h"

#include "Application.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
bool g_scripted = false;
QList<QVariant> g_answers;
QList<ShownBox> g_shown;
// Boxes being shown, innermost last; a close request reaches the innermost one.
QList<QPointer<QMessageBox>> g_open;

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
} // namespace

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
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text,
                    QMessageBox::Yes | QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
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
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : initial;
}

QString ExecuteOpenDialog(QFileDialog* dialog)
{
    g_shown.append({ShownBox::FileOpen, dialog->windowTitle(), dialog->nameFilters().join(u'\n')});
    if (g_scripted) {
        const QVariant answer = takeAnswer();
        return answer.isValid() ? answer.toString() : QString();
    }
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().constFirst();
}

bool CloseOpenBox()
{
    while (!g_open.isEmpty()) {
        QPointer<QMessageBox> box = g_open.takeLast();
        if (!box)
            continue;
        const bool question = box->standardButtons() & QMessageBox::No;
        box->done(question ? QMessageBox::No : QMessageBox::Ok);
        return true;
    }
    return false;
}

QList<ShownBox>& ShownBoxes()
{
    return g_shown;
}

void SetScriptedBoxes(bool scripted)
{
    g_scripted = scripted;
    g_answers.clear();
}

void QueueBoxAnswer(const QVariant& answer)
{
    g_answers.append(answer);
}
