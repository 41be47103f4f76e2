#pragma once
// The print dialog: the card page, its preview, and the printout of the card list.

#include "DialogSupport.h"
#include "VclControls.h"

#include <QCheckBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>

class QPlainTextEdit;

// The page: made once, when the dialog is made, and only when a printer is installed.
extern QImage* PageBitmap;
// Always the checked states of PicPrintCheck and GrayPrintCheck.
extern bool PicPrint;
extern bool GrayPrint;

class TPrintForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TPrintForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QFrame* Panel1;
    QListWidget* ListBox1;
    QCheckBox* PicPrintCheck;
    QCheckBox* GrayPrintCheck;
    QCheckBox* NrPrintCheck;
    QFrame* Bevel2;
    QLabel* Label4;             // "Nápověda"
    QToolButton* SpeedButton2;  // "Zrušit"
    QToolButton* SpeedButton1;  // "Tisk"
    QFrame* Panel2;
    TImage* PrintPrew;
    TPanel* PrintPanel;
    QLabel* Label2;
    QPushButton* AbortBtn;

    void FormCreate();
    void FormShow() override;
    void FormKeyPress(QChar key) override;
    void PicPrintCheckClick();
    void GrayPrintCheckClick();
    void SpeedButton1Click();
    void AbortBtnClick();
    void SpeedButton2Click();
    void Label4Click();
    void PrintPrewClick();
    // Draws the open card onto the page, then the page onto the preview.
    void Vykresli();

    // Shows the dialog, brings it to the front and prepares it, also when it is open already.
    void ShowAndPrepare();
    // The entry selected in the printer list; -1 for none.
    int SelectedPrinter() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCloseBox(bool shown);
    bool m_hasPrinters = false;
};

extern TPrintForm* PrintForm;

// Prints the card list as plain text; a failure becomes a message and the job is dropped.
void PrintCardList();

// The page, 525 x 742 pixels: 2.5 times the preview, an A4 sheet's proportions.
inline constexpr int PageWidth = 525;
inline constexpr int PageHeight = 742;

// What one card page shows, as read from the main window at the moment of drawing.
struct TCardPage {
    QString Name;             // the card's name; its height places the first rule
    QString Title;            // drawn centred at the top
    int ColCount = 2;         // columns of the table
    QStringList Titles;       // column titles as the table holds them
    QList<QStringList> Rows;  // cells of the data rows, column by column
    QStringList TextLines;    // the text, broken as its field breaks it
    bool WithPicture = false;
    QImage Picture;
    QString Footer;
};

// Every printable character of the code page: what a card's texts are made of.
const QString& CodePageCharacters();
// The page's font in the given face: a text line (its cell) of the given height in pixels
// that holds every character of the code page, accents and tails included.
QFont PageFont(const QFont& face, int cellHeight, bool bold);
// Draws the whole page over what the bitmap held; only height and style of the face change.
void DrawCardPage(QImage& page, const TCardPage& card, const QFont& face, const QColor& textColor);
// Turns the bitmap to 24 bits per pixel and every pixel to grey (b + g + r) / 3.
void GrayscaleBitmap(QImage& bitmap);
// The lines into which the text field breaks its text at the given width, in its own font,
// without touching the field. A line break at the very end adds no line.
QStringList FieldLines(const QPlainTextEdit* memo, int width);
// The title: the name, with " - " and its 1-based place among the card files when asked
// (0 when no entry is name + ".tvn", compared without regard to case).
QString PageTitle(const QString& cardName, const QStringList& entries, bool withPosition);
