#pragma once
// The settings dialog, and the compact toolbar.

#include "ColorBox.h"
#include "DialogSupport.h"
#include "FontDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

class TSetForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TSetForm(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QLabel* Label1;
    QGroupBox* GroupBox1;  // " Chování Tivony "
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3;
    QGroupBox* GroupBox2;  // " Vzhled Tivony "
    QLabel* Label3;
    TColorBox* ColorBox1;
    QCheckBox* CheckBox5;
    QToolButton* SpeedButton2;  // "Font a barva písma"
    QGroupBox* GroupBox4;       // " Nadpisy tabulky "
    QLineEdit *NadpisEdit1, *NadpisEdit2;
    QGroupBox* GroupBox3;       // " Tisk "
    QToolButton* SpeedButton5;  // "Nastavení tiskárny"
    QFrame* Bevel2;
    QLabel* Label4;             // "Nápověda"
    QToolButton* SpeedButton3;  // "Zrušit"
    QToolButton* SpeedButton4;  // "Použít"
    TFontDialog* FontDlg1;

    void FormCreate();
    void FormShow() override;
    void FormKeyPress(QChar key) override;
    void CheckBox3MouseUp();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void Label4Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TSetForm* SetForm;

// Puts the dialog's settings into force, writes "config.ini" and "font.ini", closes the
// dialog. A file that cannot be written stops it there, with what ran before in force.
void ApplySettings();

// Removes the captions of the toolbar buttons, narrows them and their bands and shows the
// undo button. Running it again gives the same result.
void CompactToolbar();
