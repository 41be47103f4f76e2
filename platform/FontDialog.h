#pragma once
// The font dialog: face, style and size, the effects underline and strike-out, and the
// font colour. It holds a font and a colour; running it shows them, and only a confirmed
// choice replaces them.

#include "WinColor.h"

#include <QDialog>
#include <QFont>

class QFontDialog;
class TColorBox;

class TFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFontDialog(QWidget* parent = nullptr);

    QFont Font;
    TColor Color = clWindowText;

    // Modal; true when the user confirmed a choice.
    bool Execute();

    // The dialog's controls, while it runs.
    QFontDialog* FontPanel() const { return m_fonts; }
    TColorBox* ColorPanel() const { return m_color; }

private:
    QFontDialog* m_fonts;
    TColorBox* m_color;
};
