#pragma once
// What the program's dialogs share: the fixed frame with only the close box, the background
// colour, placement over the main window, and picture buttons.

#include <QDialog>
#include <QStyle>
#include <QToolButton>

void SetupFixedDialog(QDialog* dialog, const QString& caption, int clientWidth, int clientHeight);
// Centres the dialog on the main window.
void CentreOnMainWindow(QDialog* dialog);
QToolButton* DialogButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon,
                          const QRect& geometry);
