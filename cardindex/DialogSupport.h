#pragma once
// What the program's dialogs share: the fixed frame with only the close box, the background
// colour, placement over the main window, and picture buttons.

#include "WinColor.h"

#include <QDialog>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

// A dialog of the program: shown centred on the main window, it runs FormShow; every key
// that produces a character, from any of its controls, reaches FormKeyPress.
class TDialogForm : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    virtual void FormShow() {}
    virtual void FormKeyPress(QChar) {}

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The background colour of a window or panel.
void SetBackground(QWidget* widget, TColor color);
void SetupFixedDialog(QDialog* dialog, const QString& caption, int clientWidth, int clientHeight);
// Centres the dialog on the main window.
void CentreOnMainWindow(QDialog* dialog);
// The look of a label that opens a page when clicked: font underlined, blue, a hand cursor.
void ShowAsLink(QLabel* label, QFont font);
// A label in the dialogs' bold, larger font.
QLabel* DialogHeading(QWidget* parent, const QString& caption, const QRect& geometry);
QToolButton* DialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon, const QRect& geometry);
