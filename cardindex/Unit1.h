#pragma once
// The main window with the card editor, and the editor's module state.

#include "ControlBar.h"
#include "Dialogs.h"
#include "FileListBox.h"
#include "Printer.h"
#include "SevenZip.h"
#include "ValueListEditor.h"
#include "VclControls.h"
#include "Version.h"
#include "WebSettings.h"
#include "WinColor.h"

#include <QAction>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStringList>
#include <QToolButton>

#include <future>

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Menu MainMenu1.
    QMenuBar* MainMenu1;
    QMenu* Program1;
    QAction *Add1, *Delete1, *Save1, *Pejmenovat1, *N1, *Konec1;
    QMenu* Edit1;
    QAction *Undo1, *N3, *Addline1, *Deleteline1, *N8, *Vybratobrzek1, *Nastobrzekzeschrnky1, *Odstranitobrzek2;
    QMenu* Print1;
    QAction *Selecteditem1, *Listofitems1, *N4, *Printsettings1;
    QMenu* Navigace1;
    QAction *Pejtnakartu1, *N7, *Pejtnaprvn1, *Pejtnaposledn1, *N11, *Dal1, *Pedchoz1;
    QMenu* Nstroje1;
    QAction *Vyhledvn1, *Najtdal1, *N9, *Zkontrolovataktualizace1;
    QAction* Language1;
    QMenu* Pomoc1;
    QAction *Internetovstrnky1, *Npovda1, *N10, *About1;
    // Pop-up menus of the table and of the picture.
    QMenu* PopupMenu1;
    QAction *Add2, *Delete2, *N2, *Save2;
    QMenu* PopupMenu3;
    QAction *Pidatobrzek1, *Odstranitobrzek1, *Nastzeschrnky1;
    // The picture file dialog, one object for the run.
    TOpenDialog* OpenDLGPic;
    // The printer setup dialog.
    TPrinterSetupDialog* PrintSetDlg;

    // Toolbar and its bands.
    TControlBar* CBar;
    TPanel *Panel2, *Panel3, *Panel1, *Panel5, *Panel6, *Panel4;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton3, *SpeedButton4, *SpeedButton5, *SpeedButton6,
        *SpeedButton10, *SpeedButton11, *SpeedButton12, *SpeedButton13, *SpeedButton14;
    QLineEdit* Edit2;

    // Card list and navigation buttons.
    TPanel* Panel9;
    TFileListBox* List;
    QToolButton *SpeedButton8, *SpeedButton9;
    TSplitter* Splitter4;

    // The card editor.
    TPanel* Panel7;
    TValueListEditor* ListB;
    TSplitter* Splitter1;
    TPanel* Panel8;
    QPlainTextEdit* Memo1;
    TSplitter* Splitter2;
    TPanel* Panel10;
    TShape* Shape1;
    TImage* Image1;

    // Welcome screen.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label9, *Label10;

    // Handlers.
    void FormCreate();
    void FormClose();
    void SpeedButton5Click();  // the exit routine
    void ListDblClick();       // open the selected card
    void SpeedButton3Click();  // save the open card
    // A modified card is saved: at once with AutoSave, else when the user answers Yes.
    void SaveOrAskToSave();
    void Undo1Click();
    void LoadTableFile(const QString& path);
    void SaveTableFile(const QString& path);
    void Memo1Change();
    void ListBStringsChanging();
    void ListBStringsChange();
    void ListBTopLeftChanged();
    void ListBKeyPress(QChar key);
    void Addline1Click();
    void Delete2Click();
    void ListChange();
    void ListKeyUp(int key);
    void SpeedButton9Click();  // next card
    void SpeedButton8Click();  // previous card
    void Pejtnaprvn1Click();
    void Pejtnaposledn1Click();
    void Pejtnakartu1Click();
    void SpeedButton6Click();  // delete the open card
    void Delete1Click();
    void Add1Click();
    void Pejmenovat1Click();
    void Panel9CanResize(int width, int height);
    // Pictures.
    void Image1Click();
    void ImageSelect(const QString& path);
    void Nastzeschrnky1Click();
    void Odstranitobrzek1Click();
    void WMDropFiles(const QStringList& files);
    void Splitter2Moved();
    // Printing.
    void Selecteditem1Click();
    void Listofitems1Click();
    void Printsettings1Click();
    // Web pages.
    void Label5Click();   // the home page
    void Npovda1Click();  // the help index
    void About1Click();
    void Zkontrolovataktualizace1Click();  // starts the updater
    // Settings.
    void Language1Click();
    // Search (the search dialog's unit holds them).
    void SpeedButton14Click();  // quick search and find next
    void Edit2KeyPress(QChar key);
    void SpeedButton13Click();  // the search dialog

    // True while the item and every menu above it are enabled.
    bool MenuItemReachable(const QAction* action) const;

    // The client area that the window's components are placed on.
    TPanel* ClientPanel() const { return m_client; }
    // The window font of the list, the table, the text, the search box and the buttons.
    void SetWindowFont(const QFont& font, TColor color);
    QFont Font;
    TColor FontColor = clWindowText;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void bindHandlers();
    void readConfigFile(const QString& path);
    void readColumnWidthsFile(const QString& path);
    void readToolbarLayoutFile(const QString& path);
    void readWindowPositionFile(const QString& path);
    void readFontFile(const QString& path);
    // The menus of the menu bar, and the one that holds an item.
    QList<QMenu*> menus() const;
    QMenu* menuOf(const QAction* action) const;
    void createMenus();
    void createToolbar();
    void createCardList();
    void createEditor();
    void createWelcomeLabels();
    void applyBackColor();
    // The whole window, frame and menu bar included, in the middle of the desktop.
    void centreOnDesktop();

    TPanel* m_client;
    // Until a stored position places it, the window is centred when it is first shown.
    bool m_centreOnShow = true;
    // The sweep of the card folder, on a worker; the window waits for it when it goes.
    std::future<void> m_cardFolderSweep;
};

extern TForm1* Form1;

// Module state of the card editor.
extern bool CardOpen;
extern bool CardModified;
extern bool AutoSave;
extern bool TabInTable;
extern QString CardPath;
extern QString CardName;
extern QString FilesDir;
extern QString TempDir;
extern QString PrintMode;
extern TColor BackColor;
extern IOutArchive OutArchive;

// Reading the card folder is the longest part of a start with many cards: this starts it
// before the windows are made, and FormCreate's card list takes it.
void StartReadingCardFolder();
// Shows the window's state for CardOpen: the editor and the card commands, or the welcome.
void UpdateCardControls();
// The updater's close request: closes an open OK box, leaves an open question box to the
// user, otherwise closes the main window.
void CloseHandshake();

// Card file formats: bytes of the files, lines and text of the widgets.
QStringList TableLinesFromBytes(const QByteArray& bytes);
QByteArray TableLinesToBytes(const QStringList& lines);
QString NoteTextFromBytes(const QByteArray& bytes);
QByteArray NoteTextToBytes(const QString& text);
// The text of a plain-text editor exactly as typed (no space in place of a no-break space).
QString MemoText(const QPlainTextEdit* memo);

// Layout files written at exit.
QByteArray LayoutFileBytes(const QList<int>& values);
