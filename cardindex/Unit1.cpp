#include "Unit1.h"

#include "Application.h"
#include "Cp1250.h"
#include "DialogSupport.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "Parallel.h"
#include "Shell.h"
#include "TivoTechs.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit7.h"
#include "VclConvert.h"
#include "VclErrors.h"

#include <limits>

#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <unistd.h>

TForm1* Form1 = nullptr;

bool CardOpen = false;
bool CardModified = false;
bool AutoSave = false;
bool TabInTable = false;
QString CardPath;
QString CardName;
QString FilesDir;
QString TempDir;
QString PrintMode;
TColor BackColor = 0;
IOutArchive OutArchive;

namespace {

constexpr TColor DefaultBackColor = 0xE0CEBE;

const QString kTableExt = QStringLiteral(".tbl");
const QString kNoteExt = QStringLiteral(".txt");
const QString kPictureSuffix = QStringLiteral("1.bmp");
const QString kCardMask = QStringLiteral("*.tvn");

// The card name of an archive path: its file name less the last four characters.
QString cardNameOf(const QString& path)
{
    const QString name = FileNamePart(path);
    return name.chopped(qMin<qsizetype>(4, name.size()));
}

// Qt reads "[*]" in a window title as the modified mark; a card name may hold it.
QString literalTitle(QString title)
{
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

// A working file that the open cannot write is named in the error, so that the user can find
// what stands in its way (a folder of that name in TEMP, say).
[[noreturn]] void workingFileFailure(const QString& path, const QString& why)
{
    throw EInOutError(QStringLiteral("Cannot write '%1': %2").arg(path, why));
}

template <typename Write> void writeWorkingFile(const QString& path, Write&& write)
{
    try {
        write();
    } catch (const EInOutError& e) {
        workingFileFailure(path, e.Message());
    }
}

// Gives a working file that the archive held in other letter case its card's own name,
// since the card and its members are one name whatever the case.
QString workingFile(const QString& name)
{
    const QString wanted = TempDir + name;
    const QString found = FindFileNoCase(TempDir, name);
    if (!found.isEmpty() && found != wanted
        && std::rename(QFile::encodeName(found).constData(), QFile::encodeName(wanted).constData()) != 0)
        workingFileFailure(wanted, InOutErrorText(errno));
    return wanted;
}

QImage placeholderPicture()
{
    static const QImage picture(QStringLiteral(":/NSELECT.bmp"));
    return picture;
}

// Read from the file as decoded: a large bitmap is not held twice.
QImage loadBitmap(const QString& path)
{
    QFile file(path);
    OpenForReading(file);
    return ReadPicture(file, "BMP");
}

// A NUL byte ends the text.
qsizetype textEnd(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes.size() : nul;
}

void splitLines(const QByteArray& bytes, const std::function<void(const char*, qsizetype)>& line)
{
    const qsizetype end = textEnd(bytes);
    const char* data = bytes.constData();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            line(data + start, i - start);
            if (c == '\r' && i + 1 < end && data[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end)
        line(data + start, end - start);
}

QToolButton* speedButton(QWidget* band, const QString& caption, const QString& hint, QStyle::StandardPixmap icon,
                         int left, int width)
{
    auto* b = new QToolButton(band);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(band->style()->standardIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    b->setFont(f);
    b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(left, 1, width, 28);
    return b;
}

QLabel* welcomeLabel(QWidget* parent, const QString& caption, int left, int top, int pixelSize, bool link)
{
    auto* l = new QLabel(caption, parent);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(pixelSize);
    if (link)
        ShowAsLink(l, f);
    else
        l->setFont(f);
    l->adjustSize();
    l->move(left, top);
    return l;
}

}  // namespace

// --- card file formats ---

QStringList TableLinesFromBytes(const QByteArray& bytes)
{
    QStringList lines;
    splitLines(bytes, [&](const char* data, qsizetype size) { lines.append(FromCp1250(data, size)); });
    return lines;
}

QByteArray TableLinesToBytes(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += ToCp1250(line);
        out += "\r\n";
    }
    return out;
}

QString NoteTextFromBytes(const QByteArray& bytes)
{
    // The editor keeps line breaks as "\n"; the file's CR LF, lone CR and lone LF all are one.
    QString text;
    bool first = true;
    splitLines(bytes, [&](const char* data, qsizetype size) {
        if (!first)
            text += u'\n';
        text += FromCp1250(data, size);
        first = false;
    });
    // A line end at the very end leaves an empty last line in the editor.
    const qsizetype end = textEnd(bytes);
    if (end > 0 && (bytes.at(end - 1) == '\n' || bytes.at(end - 1) == '\r'))
        text += u'\n';
    return text;
}

QByteArray NoteTextToBytes(const QString& text)
{
    QByteArray out = ToCp1250(text);
    out.replace("\n", "\r\n");
    return out;
}

QString MemoText(const QPlainTextEdit* memo)
{
    QString text = memo->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

QByteArray LayoutFileBytes(const QList<int>& values)
{
    QByteArray out;
    for (int v : values)
        out += QByteArray::number(v) + "\r\n";
    return out;
}

// --- the main window ---

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    Form1 = this;
    setWindowTitle(ProgramTitle);
    m_client = new TPanel(this);
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);
    m_client->setFixedSize(793, 531);
    createMenus();
    createWelcomeLabels();
    createToolbar();
    createCardList();
    createEditor();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(10);
    SetWindowFont(font, clWindowText);
    // A single, fixed frame: the user cannot drag the window to another size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Centred on the desktop unless the stored position says otherwise.
    centreOnDesktop();
    bindHandlers();
    qApp->installEventFilter(this);
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    // Components going away must not run the handlers of a window that is half gone.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createMenus()
{
    MainMenu1 = menuBar();
    auto item = [](QMenu* menu, const QString& caption, const QKeySequence& key = {}) {
        QAction* a = menu->addAction(caption);
        a->setShortcut(key);
        return a;
    };
    Program1 = MainMenu1->addMenu(QStringLiteral("Soubor"));
    Add1 = item(Program1, QStringLiteral("Nový soubor"), Qt::Key_F7);
    Delete1 = item(Program1, QStringLiteral("Odstranit soubor"), Qt::Key_F8);
    Save1 = item(Program1, QStringLiteral("Uložit soubor"), Qt::Key_F2);
    Pejmenovat1 = item(Program1, QStringLiteral("Přejmenovat"));
    N1 = Program1->addSeparator();
    Konec1 = item(Program1, QStringLiteral("Konec"), Qt::Key_F10);

    Edit1 = MainMenu1->addMenu(QStringLiteral("Úpravy"));
    Undo1 = item(Edit1, QStringLiteral("Vrátit změny"), Qt::Key_F11);
    N3 = Edit1->addSeparator();
    Addline1 = item(Edit1, QStringLiteral("Přidat řádek"), Qt::CTRL | Qt::Key_A);
    Deleteline1 = item(Edit1, QStringLiteral("Odstranit řádek"), Qt::CTRL | Qt::Key_D);
    N8 = Edit1->addSeparator();
    Vybratobrzek1 = item(Edit1, QStringLiteral("Vybrat obrázek"), Qt::Key_F9);
    Nastobrzekzeschrnky1 = item(Edit1, QStringLiteral("Načíst obrázek ze schránky"));
    Odstranitobrzek2 = item(Edit1, QStringLiteral("Odstranit obrázek"));

    Print1 = MainMenu1->addMenu(QStringLiteral("Tisk"));
    Selecteditem1 = item(Print1, QStringLiteral("Vybraný soubor"), Qt::Key_F5);
    Listofitems1 = item(Print1, QStringLiteral("Seznam všech"));
    N4 = Print1->addSeparator();
    Printsettings1 = item(Print1, QStringLiteral("Nastavení tisku"));

    Navigace1 = MainMenu1->addMenu(QStringLiteral("Navigace"));
    Pejtnakartu1 = item(Navigace1, QStringLiteral("Přejít na kartu č."), Qt::Key_F12);
    N7 = Navigace1->addSeparator();
    Pejtnaprvn1 = item(Navigace1, QStringLiteral("Přejít na první"), Qt::Key_Home);
    Pejtnaposledn1 = item(Navigace1, QStringLiteral("Přejít na poslední"), Qt::Key_End);
    N11 = Navigace1->addSeparator();
    Dal1 = item(Navigace1, QStringLiteral("Další"), Qt::Key_PageDown);
    Pedchoz1 = item(Navigace1, QStringLiteral("Předchozí"), Qt::Key_PageUp);

    Nstroje1 = MainMenu1->addMenu(QStringLiteral("Nástroje"));
    Vyhledvn1 = item(Nstroje1, QStringLiteral("Vyhledávání"));
    Najtdal1 = item(Nstroje1, QStringLiteral("Najít další"), Qt::Key_F3);
    N9 = Nstroje1->addSeparator();
    Zkontrolovataktualizace1 = item(Nstroje1, QStringLiteral("Zkontrolovat aktualizace"));

    Language1 = MainMenu1->addAction(QStringLiteral("Nastavení"));

    Pomoc1 = MainMenu1->addMenu(QStringLiteral("Pomoc"));
    Internetovstrnky1 = item(Pomoc1, QStringLiteral("Internetové stránky"));
    Npovda1 = item(Pomoc1, QStringLiteral("Nápověda"), Qt::Key_F1);
    N10 = Pomoc1->addSeparator();
    About1 = item(Pomoc1, QStringLiteral("O Tivoně"));

    // Design states.
    Save1->setEnabled(false);
    Pejmenovat1->setEnabled(false);
    Selecteditem1->setEnabled(false);

    PopupMenu1 = new QMenu(this);
    Add2 = PopupMenu1->addAction(QStringLiteral("Přidat řádek (Ctrl+A) "));
    Delete2 = PopupMenu1->addAction(QStringLiteral("Odstranit řádek (Ctrl+D)"));
    N2 = PopupMenu1->addSeparator();
    Save2 = PopupMenu1->addAction(QStringLiteral("Uložit soubor (F2)"));

    PopupMenu3 = new QMenu(this);
    Pidatobrzek1 = PopupMenu3->addAction(QStringLiteral("Vybrat obrázek (F9)"));
    Odstranitobrzek1 = PopupMenu3->addAction(QStringLiteral("Odstranit obrázek"));
    Nastzeschrnky1 = PopupMenu3->addAction(QStringLiteral("Načíst ze schránky"));

    OpenDLGPic = new TOpenDialog(this, QStringLiteral("Vyberte obrázek"));
    OpenDLGPic->SetFilter(QStringLiteral("Obrázky JPG, BMP|*.bmp;*.BMP;*.JPG;*.jpg;*.JPEG;*.jpeg|"
                                         "JPEG Obrázky|*.JPG;*.jpg;*.JPEG;*.jpeg|"
                                         "BMP Obrázky|*.bmp;*.BMP|"
                                         "Všechny soubory|*.*"));
    PrintSetDlg = new TPrinterSetupDialog(this);
}

void TForm1::createWelcomeLabels()
{
    Label1 = welcomeLabel(m_client, QStringLiteral("Vítejte v Gorvalis Tivoně!"), 0, 144, 16, false);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->resize(Label1->width(), 20);
    Label3 = welcomeLabel(m_client, QStringLiteral("Nemáte vybraný žádný soubor."), 397, 200, 13, false);
    Label4 = welcomeLabel(m_client, QStringLiteral("Vyberte jeden ze seznamu na levo, nebo"), 372, 218, 13, false);
    Label6 = welcomeLabel(m_client, QStringLiteral("můžete přidat nový."), 437, 236, 13, false);
    Label7 =
        welcomeLabel(m_client, QStringLiteral("Pokud si nevíte rady, podívejte se do nápovědy."), 352, 360, 13, false);
    // The links lie over their words; this face is wider than the one the lefts were made for,
    // so they are placed by the lines' own metrics.
    const QFontMetrics fm6(Label6->font());
    Label9 = welcomeLabel(m_client, QStringLiteral("přidat"), 437 + fm6.horizontalAdvance(QStringLiteral("můžete ")),
                          236, 13, true);
    const QFontMetrics fm7(Label7->font());
    Label10 = welcomeLabel(m_client, QStringLiteral("nápovědy."),
                           352 + fm7.horizontalAdvance(QStringLiteral("Pokud si nevíte rady, podívejte se do ")), 360,
                           13, true);
    Label2 = welcomeLabel(m_client, VersionText, 0, 0, 11, false);
    Label5 = welcomeLabel(m_client, WebHostName(), 0, 0, 11, true);
    for (QLabel* l : {Label9, Label10})
        l->setAutoFillBackground(true);
}

void TForm1::createToolbar()
{
    CBar = new TControlBar(m_client);
    CBar->resize(793, 38);
    SetAlign(CBar, TAlign::Top);
    // Bands in the bar's fixed order; their lefts put them from left to right as
    // Panel2, Panel4, Panel6, Panel3, Panel5, Panel1.
    Panel2 = new TPanel();
    SpeedButton4 =
        speedButton(Panel2, QStringLiteral("Nový"), QStringLiteral("Nový soubor (F7)"), QStyle::SP_FileIcon, 2, 64);
    SpeedButton6 = speedButton(Panel2, QStringLiteral("Odstranit"), QStringLiteral("Odstranit soubor (F8)"),
                               QStyle::SP_TrashIcon, 72, 81);
    CBar->AddBand(Panel2, 11, 158);

    Panel3 = new TPanel();
    SpeedButton1 = speedButton(Panel3, QString(), QStringLiteral("Přidat řádek (Ctrl+A)"), QStyle::SP_ArrowDown, 2, 24);
    SpeedButton2 = speedButton(Panel3, QString(), QStringLiteral("Odebrat řádek (Ctrl+D)"),
                               QStyle::SP_DialogDiscardButton, 26, 24);
    CBar->AddBand(Panel3, 563, 52);
    Panel3->setEnabled(false);

    Panel1 = new TPanel();
    SpeedButton5 = speedButton(Panel1, QStringLiteral("Konec"), QStringLiteral("Konec (F10)"),
                               QStyle::SP_DialogCloseButton, 2, 57);
    CBar->AddBand(Panel1, 728, 59);

    Panel5 = new TPanel();
    SpeedButton10 = speedButton(Panel5, QStringLiteral("Nápověda"), QStringLiteral("Nápověda (F1)"),
                                QStyle::SP_DialogHelpButton, 1, 84);
    CBar->AddBand(Panel5, 629, 86);

    Panel6 = new TPanel();
    SpeedButton11 = speedButton(Panel6, QStringLiteral("Tisknout"), QStringLiteral("Tisk otevřeného souboru (F5)"),
                                QStyle::SP_FileDialogDetailedView, 2, 87);
    SpeedButton12 =
        speedButton(Panel6, QString(), QStringLiteral("Vrátit změny (F11)"), QStyle::SP_BrowserReload, 200, 30);
    SpeedButton12->hide();
    SpeedButton3 = speedButton(Panel6, QStringLiteral("Uložit"), QStringLiteral("Uložit soubor (F2)"),
                               QStyle::SP_DialogSaveButton, 92, 61);
    CBar->AddBand(Panel6, 395, 155);

    Panel4 = new TPanel();
    Edit2 = new QLineEdit(Panel4);
    Edit2->setGeometry(0, 4, 113, 21);
    SetOneLine(Edit2);
    Edit2->setMaxLength(std::numeric_limits<int>::max());  // no cut: a card's line may be longer
    SpeedButton14 = speedButton(Panel4, QStringLiteral("Hledat"), QStringLiteral("Vyhledat / Najít další (F3)"),
                                QStyle::SP_FileDialogContentsView, 113, 66);
    SpeedButton13 = speedButton(Panel4, QStringLiteral(">>"), QStringLiteral("Pokročilé vyhledávání"),
                                QStyle::SP_ArrowRight, 180, 20);
    SpeedButton13->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont bold = SpeedButton13->font();
    bold.setBold(true);
    SpeedButton13->setFont(bold);
    CBar->AddBand(Panel4, 182, 200);
}

void TForm1::createCardList()
{
    Panel9 = new TPanel(m_client);
    Panel9->resize(204, 493);
    SetAlign(Panel9, TAlign::Left);
    List = new TFileListBox(Panel9);
    List->setGeometry(0, 0, 204, 467);
    SpeedButton8 = new QToolButton(Panel9);
    SpeedButton8->setText(QStringLiteral("<<"));
    SpeedButton8->setToolTip(QStringLiteral("Předchozí (Page up)"));
    SpeedButton8->setGeometry(0, 470, 100, 23);
    SpeedButton9 = new QToolButton(Panel9);
    SpeedButton9->setText(QStringLiteral(">>"));
    SpeedButton9->setToolTip(QStringLiteral("Další (Page down)"));
    SpeedButton9->setGeometry(103, 470, 100, 23);

    Splitter4 = new TSplitter(m_client);
    Splitter4->resize(3, 493);
    Splitter4->SetMinSize(100);
    Splitter4->setCursor(Qt::SplitHCursor);
    SetAlign(Splitter4, TAlign::Left);
}

void TForm1::createEditor()
{
    Panel7 = new TPanel(m_client);
    SetAlign(Panel7, TAlign::Client);

    Panel8 = new TPanel(Panel7);
    Panel8->resize(586, 240);
    SetAlign(Panel8, TAlign::Bottom);
    Splitter1 = new TSplitter(Panel7);
    Splitter1->resize(586, 3);
    Splitter1->SetMinSize(10);
    Splitter1->SetAutoSnap(true);
    Splitter1->setCursor(Qt::SplitVCursor);
    SetAlign(Splitter1, TAlign::Bottom);
    ListB = new TValueListEditor(Panel7);
    SetAlign(ListB, TAlign::Client);
    // The design headings, which stay when the start-up stops before the settings.
    ListB->SetTitleCaptions({QStringLiteral("Předmět"), QStringLiteral("Hodnota")});
    ListB->setColumnWidth(0, 167);
    ListB->setColumnWidth(1, 387);
    ListB->hide();

    Panel10 = new TPanel(Panel8);
    Panel10->resize(320, 240);
    SetAlign(Panel10, TAlign::Right);
    Splitter2 = new TSplitter(Panel8);
    Splitter2->resize(3, 240);
    Splitter2->SetMinSize(10);
    Splitter2->setCursor(Qt::SplitHCursor);
    SetAlign(Splitter2, TAlign::Right);
    Memo1 = new TMemo(Panel8);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetAlign(Memo1, TAlign::Client);
    Memo1->hide();

    Shape1 = new TShape(Panel10);
    SetAlign(Shape1, TAlign::Client);
    Image1 = new TImage(Panel10);
    Image1->setGeometry(0, 0, 320, 240);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QStringLiteral("Klikněte pro vybrání obrázku. (Nejlépe 4:3)"));
    ListB->setContextMenuPolicy(Qt::CustomContextMenu);
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
}

void TForm1::bindHandlers()
{
    // Every handler runs guarded: an error it does not catch ends it with the error box.
    auto run = [this](void (TForm1::*handler)()) { return GuardedHandler(this, handler); };
    // A menu command runs only while its item and every menu above it are enabled.
    auto bind = [this, run](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, action, handle = run(handler)] {
            if (MenuItemReachable(action))
                handle();
        });
    };
    auto click = [this, run](QToolButton* button, void (TForm1::*handler)()) {
        connect(button, &QToolButton::clicked, this, run(handler));
    };
    auto popup = [this, run](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, run(handler));
    };
    bind(Add1, &TForm1::Add1Click);
    bind(Delete1, &TForm1::Delete1Click);
    bind(Save1, &TForm1::SpeedButton3Click);
    bind(Pejmenovat1, &TForm1::Pejmenovat1Click);
    bind(Konec1, &TForm1::SpeedButton5Click);
    bind(Undo1, &TForm1::Undo1Click);
    bind(Addline1, &TForm1::Addline1Click);
    bind(Deleteline1, &TForm1::Delete2Click);
    bind(Vybratobrzek1, &TForm1::Image1Click);
    bind(Nastobrzekzeschrnky1, &TForm1::Nastzeschrnky1Click);
    bind(Odstranitobrzek2, &TForm1::Odstranitobrzek1Click);
    bind(Pejtnakartu1, &TForm1::Pejtnakartu1Click);
    bind(Pejtnaprvn1, &TForm1::Pejtnaprvn1Click);
    bind(Pejtnaposledn1, &TForm1::Pejtnaposledn1Click);
    bind(Dal1, &TForm1::SpeedButton9Click);
    bind(Pedchoz1, &TForm1::SpeedButton8Click);
    bind(Printsettings1, &TForm1::Printsettings1Click);
    bind(Selecteditem1, &TForm1::Selecteditem1Click);
    bind(Listofitems1, &TForm1::Listofitems1Click);
    click(SpeedButton11, &TForm1::Selecteditem1Click);
    bind(Internetovstrnky1, &TForm1::Label5Click);
    bind(Npovda1, &TForm1::Npovda1Click);
    bind(About1, &TForm1::About1Click);
    bind(Zkontrolovataktualizace1, &TForm1::Zkontrolovataktualizace1Click);
    bind(Language1, &TForm1::Language1Click);
    bind(Vyhledvn1, &TForm1::SpeedButton13Click);
    bind(Najtdal1, &TForm1::SpeedButton14Click);

    popup(Add2, &TForm1::Addline1Click);
    popup(Delete2, &TForm1::Delete2Click);
    popup(Save2, &TForm1::SpeedButton3Click);
    // The item's caption names the main menu's F9 command, so it runs that command.
    popup(Pidatobrzek1, &TForm1::Image1Click);
    popup(Odstranitobrzek1, &TForm1::Odstranitobrzek1Click);
    popup(Nastzeschrnky1, &TForm1::Nastzeschrnky1Click);

    click(SpeedButton4, &TForm1::Add1Click);
    click(SpeedButton6, &TForm1::SpeedButton6Click);
    click(SpeedButton1, &TForm1::Addline1Click);
    click(SpeedButton2, &TForm1::Delete2Click);
    click(SpeedButton3, &TForm1::SpeedButton3Click);
    click(SpeedButton5, &TForm1::SpeedButton5Click);
    click(SpeedButton8, &TForm1::SpeedButton8Click);
    click(SpeedButton9, &TForm1::SpeedButton9Click);
    click(SpeedButton12, &TForm1::Undo1Click);
    click(SpeedButton10, &TForm1::Npovda1Click);
    click(SpeedButton13, &TForm1::SpeedButton13Click);
    click(SpeedButton14, &TForm1::SpeedButton14Click);

    // The links' clicks come through the application-wide filter (eventFilter); a filter on
    // the labels as well would run each click twice.
    connect(Image1, &TImage::Click, this, run(&TForm1::Image1Click));
    for (TSplitter* splitter : {Splitter1, Splitter2, Splitter4})
        connect(splitter, &TSplitter::Moved, this, run(&TForm1::Splitter2Moved));
    connect(Panel9, &TPanel::CanResize, this, [this](int w, int h) { Panel9CanResize(w, h); });
    connect(List, &TFileListBox::DblClick, this, run(&TForm1::ListDblClick));
    connect(List, &TFileListBox::Change, this, run(&TForm1::ListChange));
    connect(List, &TFileListBox::KeyUp, this, [this](int key) { Guarded([&] { ListKeyUp(key); }); });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { Memo1Change(); });
    connect(ListB, &TValueListEditor::StringsChanging, this, [this] { ListBStringsChanging(); });
    connect(ListB, &TValueListEditor::StringsChange, this, [this] { ListBStringsChange(); });
    connect(ListB, &TValueListEditor::TopLeftChanged, this, [this] { ListBTopLeftChanged(); });
    connect(ListB, &TValueListEditor::KeyPress, this, [this](QChar key) { Guarded([&] { ListBKeyPress(key); }); });
    connect(ListB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListB->viewport()->mapToGlobal(pos)); });
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu3->popup(Image1->mapToGlobal(pos)); });
}

QList<QMenu*> TForm1::menus() const
{
    return {Program1, Edit1, Print1, Navigace1, Nstroje1, Pomoc1};
}

QMenu* TForm1::menuOf(const QAction* action) const
{
    for (QMenu* menu : menus()) {
        if (menu->actions().contains(const_cast<QAction*>(action)))
            return menu;
    }
    return nullptr;
}

bool TForm1::MenuItemReachable(const QAction* action) const
{
    if (!action->isEnabled())
        return false;
    const QMenu* menu = menuOf(action);
    return !menu || menu->menuAction()->isEnabled();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The menu's keys come before the focused control's own use of them.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        // The keypad's Home, End, PgUp and PgDn (NumLock off) are the same keys.
        const QKeySequence pressed(QKeyCombination(ke->modifiers() & ~Qt::KeypadModifier, Qt::Key(ke->key())));
        for (QMenu* menu : menus()) {
            for (QAction* a : menu->actions()) {
                if (!a->shortcut().isEmpty() && a->shortcut() == pressed && MenuItemReachable(a)) {
                    event->ignore();
                    return true;
                }
            }
        }
    }
    // Files dropped anywhere on the window come to the window, not to the control under them.
    if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
        && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this && acceptDrops()) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            drop->acceptProposedAction();
            if (event->type() == QEvent::Drop) {
                QStringList files;
                for (const QUrl& url : drop->mimeData()->urls()) {
                    if (url.isLocalFile())
                        files << url.toLocalFile();
                }
                Guarded([&] { WMDropFiles(files); });
            }
            return true;
        }
    }
    // The quick-search box: Enter searches, Esc empties it, a double click searches.
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) {
            Guarded([&] { Edit2KeyPress(text.at(0)); });
            if (text.at(0) == u'\r' || text.at(0) == QChar(27))
                return true;
        }
    }
    if (watched == Edit2 && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { SpeedButton14Click(); });
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label9)
            Guarded([this] { Add1Click(); });
        if (watched == Label5)
            Guarded([this] { Label5Click(); });
        if (watched == Label10)
            Guarded([this] { Npovda1Click(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::SetWindowFont(const QFont& font, TColor color)
{
    Font = font;
    FontColor = color;
    const QColor qcolor = ColorToQColor(color);
    for (QWidget* w : std::initializer_list<QWidget*>{List, ListB, Memo1, Edit2, SpeedButton8, SpeedButton9}) {
        w->setFont(font);
        QPalette pal = w->palette();
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            pal.setColor(role, qcolor);
        w->setPalette(pal);
    }
}

// --- settings and layout files ---

void TForm1::readConfigFile(const QString& path)
{
    if (!FileExists(path)) {
        AutoSave = true;
        TabInTable = true;
        ListB->SetTabs(true);
        BackColor = DefaultBackColor;
        applyBackColor();
        ListB->SetTitleCaptions({QStringLiteral("Předmět"), QStringLiteral("Hodnota")});
        return;
    }
    TTextFileReader file(ReadWholeFile(path));
    ListB->SetTitleCaptions(SplitDelimitedText(file.ReadLine()));
    BackColor = file.ReadInteger();
    applyBackColor();
    AutoSave = file.ReadLine() == u"1";
    if (file.ReadLine() == u"1") {
        TabInTable = true;
        ListB->SetTabs(true);
    }
    if (file.ReadLine() == u"0") {
        for (QAction* a : {Pejtnaprvn1, Pejtnaposledn1, Dal1, Pedchoz1})
            a->setShortcut(QKeySequence());
    }
    if (file.ReadLine() == u"0")
        CompactToolbar();
}

void TForm1::readColumnWidthsFile(const QString& path)
{
    TTextFileReader file(ReadWholeFile(path));
    int col = 0;
    do {
        const int width = StrToInt(file.ReadLine());
        if (col >= ListB->ColCount())
            throw EListError(QStringLiteral("Grid index out of range"));
        ListB->SetColWidth(col++, width);
    } while (!file.Eof());
}

void TForm1::readToolbarLayoutFile(const QString& path)
{
    TTextFileReader file(ReadWholeFile(path));
    for (int i = 0; i < CBar->Bands().size(); ++i)
        CBar->SetBandLeft(i, StrToInt(file.ReadLine()));
}

void TForm1::readWindowPositionFile(const QString& path)
{
    TTextFileReader file(ReadWholeFile(path));
    // Placed by stored position from here on: the design position until a line says more.
    // The position is the client area's, as written at exit: before the first showing the
    // frame is not known, so a frame position would land the client there instead.
    m_centreOnShow = false;
    const auto place = [this](int left, int top) { setGeometry(left, top, width(), height()); };
    place(265, 233);
    // Off the screen is allowed; beyond the window system's 16-bit coordinates is not.
    const auto coordinate = [](int v) { return qBound(-32768, v, 32767); };
    place(coordinate(StrToInt(file.ReadLine())), geometry().y());
    place(geometry().x(), coordinate(StrToInt(file.ReadLine())));
    if (file.ReadLine() == u"1")
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::readFontFile(const QString& path)
{
    TTextFileReader file(ReadWholeFile(path));
    QFont font = Font;
    font.setPointSize(StrToInt(file.ReadLine()));
    SetWindowFont(font, FontColor);
    const QString face = file.ReadLine();
    if (!face.isEmpty())
        font.setFamily(face.left(31));
    SetWindowFont(font, FontColor);
    const TColor color = StrToInt(file.ReadLine());
    SetWindowFont(font, color);
    ApplyFontStyles(font, TextToFontStyle(file.ReadLine()));
    SetWindowFont(font, color);
}

void TForm1::applyBackColor()
{
    QPalette pal = m_client->palette();
    pal.setColor(QPalette::Window, ColorToQColor(BackColor));
    m_client->setPalette(pal);
    setPalette(pal);
}

void StartReadingCardFolder()
{
    ReadFolderAhead(ProgramFolder() + QStringLiteral("FILES/"), kCardMask);
}

void TForm1::FormCreate()
{
    const QString folder = ProgramFolder();
    // 1. Without the archive module nothing can be read or written.
    if (!FileExists(folder + QString::fromUtf16(SevenZipModuleName))) {
        ShowMessage(QStringLiteral("Nebyla nalezena kihovna \"7z.dll\", která je potřeba pro spuštění Gorvalis Tivony.")
                    + QStringLiteral("\n\r") + QStringLiteral("Stáhněte prosím Tivonu znovu z ") + WebHostName());
        EndProcess(0);
        return;
    }
    // 2. The card folder is made where it is missing, so that the first card has a place.
    if (!DirectoryExists(folder + QStringLiteral("FILES/")))
        CreateDir(folder + QStringLiteral("FILES/"));
    // 3. The panel of the row buttons is as wide as its two buttons, whatever their style.
    Panel3->resize(SpeedButton1->width() + SpeedButton2->width() + 4, Panel3->height());
    // 4. Cards are read from and saved to the card folder.
    FilesDir = folder + QStringLiteral("FILES/");
    // 5. An open card's working files go in TEMP, which is made where it is missing.
    if (!DirectoryExists(folder + QStringLiteral("TEMP/")))
        CreateDir(folder + QStringLiteral("TEMP/"));
    TempDir = folder + QStringLiteral("TEMP/");
    // What writers that were killed part-way left behind; nothing to report. Nothing of this
    // process writes yet, and a writer of another holds its lock. The card folder can be big:
    // it is swept on a worker while the program starts.
    RemoveStrayWriteFiles(TempDir);
    RemoveStrayWriteFiles(folder);
    m_cardFolderSweep = StartInBackground(RemoveStrayWriteFiles, FilesDir);
    // 6. The card list shows the cards of the card folder.
    List->SetDirectory(FilesDir);
    List->SetMask(kCardMask);
    // 7. No card is open yet, so there is nothing to edit.
    Edit1->menuAction()->setEnabled(false);
    // 8. Settings and layout files, each only when it exists.
    readConfigFile(folder + QStringLiteral("config.ini"));
    if (FileExists(folder + QStringLiteral("colw.ini")))
        readColumnWidthsFile(folder + QStringLiteral("colw.ini"));
    if (FileExists(folder + QStringLiteral("cbar.ini")))
        readToolbarLayoutFile(folder + QStringLiteral("cbar.ini"));
    if (FileExists(folder + QStringLiteral("winpos.ini")))
        readWindowPositionFile(folder + QStringLiteral("winpos.ini"));
    if (FileExists(folder + QStringLiteral("font.ini")))
        readFontFile(folder + QStringLiteral("font.ini"));
    // 9. Version, host link and welcome title, by the client size before any maximizing.
    const int W = m_client->width();
    const int H = m_client->height();
    Label2->move(W - Label2->width() - 10, H - Label2->height() - 10);
    Label5->move(Label2->x() - Label5->width() - 10, Label2->y());
    const int left = List->x() + List->width();
    Label1->setGeometry(left, Label1->y(), W - left - 10, Label1->height());
    // 10. The program starts with no card open.
    CardOpen = false;
    UpdateCardControls();
    // 11. Text and picture files dropped on the window go into the open card.
    setAcceptDrops(true);
}

void UpdateCardControls()
{
    TForm1* f = Form1;
    const bool open = CardOpen;
    f->Panel7->setVisible(open);
    f->ListB->setVisible(open);
    f->Memo1->setVisible(open);
    f->Image1->setVisible(open);
    f->Edit1->menuAction()->setEnabled(open);
    for (QAction* a : f->Edit1->actions())
        a->setEnabled(open);
    for (QAction* a : {f->Save1, f->Pejmenovat1, f->Delete1, f->Selecteditem1})
        a->setEnabled(open);
    f->Panel3->setEnabled(open);
    for (QToolButton* b :
         {f->SpeedButton1, f->SpeedButton2, f->SpeedButton3, f->SpeedButton6, f->SpeedButton11, f->SpeedButton12})
        b->setEnabled(open);
    if (!open)
        f->setWindowTitle(ProgramTitle);
}

void TForm1::Panel9CanResize(int W, int H)
{
    List->setGeometry(1, List->y(), W - 2, List->height());
    SpeedButton8->resize(W / 2 - 2, SpeedButton8->height());
    SpeedButton9->setGeometry(W / 2 + 1, SpeedButton9->y(), W / 2 - 2, SpeedButton9->height());
    List->resize(List->width(), H - SpeedButton9->height() - 2);
    SpeedButton8->move(SpeedButton8->x(), H - SpeedButton8->height());
    SpeedButton9->move(SpeedButton9->x(), SpeedButton8->y());
}

// --- card store ---

void TForm1::LoadTableFile(const QString& path)
{
    ListB->SetStrings(TableLinesFromBytes(ReadWholeFile(path)));
}

void TForm1::SaveTableFile(const QString& path)
{
    WriteScratchFile(path, TableLinesToBytes(ListB->Strings()));
}

void TForm1::ListDblClick()
{
    const int index = List->ItemIndex();
    if (index < 0)
        return;
    const QString path = FilesDir + List->Entry(index);
    SaveOrAskToSave();
    // The working files of the last card and of the one about to open go too, even where
    // their names make them hidden files, so that no card's content is taken for another's.
    ClearTempFolder(TempDir, {CardName, cardNameOf(path)});
    CardPath = path;
    if (!FileExists(CardPath)) {
        ShowMessage(QStringLiteral("(L) Soubor nenalezen - ") + CardPath);
        return;
    }
    CardName = cardNameOf(CardPath);
    const int position = List->IndexOfName(CardName + QStringLiteral(".tvn")) + 1;
    setWindowTitle(literalTitle(ProgramTitle + QStringLiteral(" - (") + QString::number(position) + QStringLiteral(") ")
                                + CardName));
    try {
        // A start-up that failed at the working folder left none: nothing is unpacked into
        // the current folder instead.
        if (TempDir.isEmpty())
            throw EInOutError(InOutErrorText(ENOTDIR));
        {
            IInArchive reader = CreateInArchive();
            reader->OpenFile(CardPath);
            reader->ExtractTo(TempDir);
        }
        const QString table = workingFile(CardName + kTableExt);
        if (FileExists(table)) {
            LoadTableFile(table);
        } else {
            ListB->ClearStrings();
            writeWorkingFile(table, [&] { SaveTableFile(table); });
        }
        const QString note = workingFile(CardName + kNoteExt);
        if (FileExists(note)) {
            Memo1->setPlainText(NoteTextFromBytes(ReadWholeFile(note)));
        } else {
            Memo1->clear();
            writeWorkingFile(note, [&] { WriteScratchFile(note, QByteArray()); });
        }
        const QString picture = workingFile(CardName + kPictureSuffix);
        if (FileExists(picture))
            Image1->SetPicture(loadBitmap(picture));
        else
            Image1->SetPicture(placeholderPicture());
    } catch (...) {
        CardOpen = false;
        CardModified = false;
        UpdateCardControls();
        throw;
    }
    CardOpen = true;
    UpdateCardControls();
    CardModified = false;
}

void TForm1::SaveOrAskToSave()
{
    if (!CardModified)
        return;
    if (AutoSave || AskYesNo(QStringLiteral("Uložit změny v \"") + cardNameOf(CardPath) + QStringLiteral("\" ?")))
        SpeedButton3Click();
}

namespace {
// Writes the editor's table and text to the working files of the card named name, and the
// archive at target from them and the working picture. With renamed, the archive that target
// is the new name of: target may not exist yet.
void writeCard(TForm1& form, const QString& name, const QString& target, const QString& renamed = QString())
{
    const QString table = TempDir + name + kTableExt;
    const QString note = TempDir + name + kNoteExt;
    const QString picture = TempDir + name + kPictureSuffix;
    form.SaveTableFile(table);
    WriteScratchFile(note, NoteTextToBytes(MemoText(form.Memo1)));
    OutArchive = CreateOutArchive();
    OutArchive->AddFile(table, name + kTableExt);
    OutArchive->AddFile(note, name + kNoteExt);
    if (FileExists(picture))
        OutArchive->AddFile(picture, name + kPictureSuffix);
    OutArchive->SetProperty(QStringLiteral("X"), 2);
    if (!renamed.isEmpty())
        OutArchive->SaveToNewFile(target, renamed);
    else
        OutArchive->SaveToFile(target);
}
}  // namespace

void TForm1::SpeedButton3Click()
{
    if (!CardOpen)
        return;
    if (!FileExists(CardPath)) {
        ShowMessage(QStringLiteral("(S) Soubor nenalezen - ") + CardPath);
        return;
    }
    // The card's own archive. The file that it was opened from stands for it when the two
    // names differ in letter case only, so that "X.TVN" is replaced rather than joined by
    // "X.tvn"; after a failed open CardPath names another card, which is never written.
    QString target = FilesDir + CardName + QStringLiteral(".tvn");
    if (CardPath.compare(target, Qt::CaseInsensitive) == 0)
        target = CardPath;
    writeCard(*this, CardName, target);
    CardModified = false;
}

void TForm1::Undo1Click()
{
    CardModified = false;
    List->SetItemIndex(List->IndexOfName(FileNamePart(CardPath)));
    ListDblClick();
}

// --- pictures ---

namespace {
// The extension of a path's file name, dot included, in capitals; empty without a dot.
QString upperExtension(const QString& path)
{
    const QString name = FileNamePart(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

void writeBitmap(const QString& path, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        throw EInOutError(QStringLiteral("Disk write error"));
    WriteWholeFile(path, bytes);
}
}  // namespace

void TForm1::Image1Click()
{
    const QString path = ExecuteOpenDialog(OpenDLGPic);
    if (!path.isEmpty())
        ImageSelect(path);
}

void TForm1::ImageSelect(const QString& path)
{
    if (!FileExists(path)) {
        ShowMessage(QStringLiteral("Soubor nenalezen!"));
        return;
    }
    CardModified = true;
    const QString ext = upperExtension(path);
    const QString pictureFile = TempDir + CardName + kPictureSuffix;
    QImage target;
    if (ext == u".JPG" || ext == u".JPEG") {
        // Decoded and fitted in one pass, the same pixels as a full decode and FitPicture.
        FitJpegFile(path, target);
    } else if (ext == u".BMP") {
        const QImage source = loadBitmap(path);
        // From here on the picture box holds the source.
        Image1->SetPicture(source);
        FitPicture(source, target);
    } else {
        return;
    }
    writeBitmap(pictureFile, target);
    Image1->SetPicture(loadBitmap(pictureFile));
}

void TForm1::Nastzeschrnky1Click()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage source = PictureOfMimeData(*data);
    QImage target;
    FitPicture(source, target);
    Image1->SetPicture(target);
    writeBitmap(TempDir + CardName + kPictureSuffix, target);
    CardModified = true;
}

void TForm1::Odstranitobrzek1Click()
{
    const QString pictureFile = TempDir + CardName + kPictureSuffix;
    if (!FileExists(pictureFile))
        return;
    if (!DeleteFile(pictureFile)) {
        ShowMessage(QStringLiteral("Nastala chyba při odstraňování obrázku!"));
        return;
    }
    Image1->SetPicture(placeholderPicture());
    CardModified = true;
}

void TForm1::WMDropFiles(const QStringList& files)
{
    if (!CardOpen)
        return;
    // Each file in its turn; the whole path, however long.
    for (const QString& path : files) {
        const QString ext = upperExtension(path);
        if (ext == u".TXT") {
            if (MemoText(Memo1).isEmpty()
                || AskYesNo(QStringLiteral("Opravdu chcete nahradit text souborem \"") + FileNamePart(path)
                            + QStringLiteral("\" ?")))
                Memo1->setPlainText(NoteTextFromBytes(ReadWholeFile(path)));
        } else if (ext == u".JPG" || ext == u".JPEG" || ext == u".BMP") {
            ImageSelect(path);
        }
    }
}

void TForm1::Splitter2Moved()
{
    const int W = Panel10->width();
    const int H = Panel10->height();
    if (3 * W > 4 * H) {
        const int width = (4 * H) / 3;
        Image1->setGeometry(W / 2 - width / 2, 0, width, H);
    } else {
        const int height = (3 * W) / 4;
        Image1->setGeometry(0, H / 2 - height / 2, W, height);
    }
}

void TForm1::Selecteditem1Click()
{
    PrintMode = QStringLiteral("SOUBOR");
    PrintForm->Label1->setText(QStringLiteral("Tisk: ") + CardName);
    PrintForm->ShowAndPrepare();
    const bool picture = FileExists(TempDir + CardName + kPictureSuffix);
    PrintForm->PicPrintCheck->setEnabled(picture);
    PrintForm->PicPrintCheck->setChecked(picture);
}

void TForm1::Listofitems1Click()
{
    PrintMode = QStringLiteral("SEZNAM");
    PrintForm->Label1->setText(QStringLiteral("Tisk: Seznam všech"));
    PrintForm->ShowAndPrepare();
}

void TForm1::Printsettings1Click()
{
    if (InstalledPrinters().isEmpty()) {
        ShowMessage(QStringLiteral("Nenalezena žádná tiskárna!"));
        return;
    }
    PrintSetDlg->Execute();
}

// --- new, delete and rename ---

void TForm1::Add1Click()
{
    AddForm->exec();
}

void TForm1::SpeedButton6Click()
{
    if (!FileNamePart(CardPath).isEmpty())
        DelForm->exec();
}

void TForm1::Delete1Click()
{
    SpeedButton6Click();
}

void TForm1::Pejmenovat1Click()
{
    if (!CardOpen)
        return;
    const QString name = InputBox(QStringLiteral("Přejmenovat"), QStringLiteral("Prosím napište nový název"), CardName);
    if (HasForbiddenCharacter(name)) {
        ShowMessage(ForbiddenNameMessage);
        return;
    }
    const QString archive = name + QStringLiteral(".tvn");
    // An archive that came into the folder since the list was read counts too: the rename
    // must never save the card over another file.
    if (List->IndexOfName(archive) >= 0 || !FindFileNoCase(FilesDir, archive).isEmpty()) {
        ShowMessage(QStringLiteral("Soubor \"") + name + QStringLiteral("\" již existuje!"));
        return;
    }
    // The card is written whole under its new name before its old archive goes: whatever
    // fails, or wherever the program is ended, an archive holds the card under its own name.
    if (!FileExists(CardPath)) {
        ShowMessage(QStringLiteral("(S) Soubor nenalezen - ") + CardPath);
        return;
    }
    // A card that may not be saved is not renamed either.
    CheckMayReplace(CardPath);
    const QString newPath = FilesDir + archive;
    QList<std::pair<QString, QString>> moved;
    const auto move = [&moved](const QString& from, const QString& to) {
        if (MoveFileNoReplace(from, to))
            moved.append({from, to});
    };
    for (const QString& ext : {kTableExt, kNoteExt}) {
        if (FileExists(TempDir + CardName + ext))
            move(TempDir + CardName + ext, TempDir + name + ext);
    }
    const QString picture = FindFileNoCase(TempDir, CardName + kPictureSuffix);
    if (!picture.isEmpty())
        move(picture, TempDir + name + kPictureSuffix);
    try {
        writeCard(*this, name, newPath, CardPath);
        if (!DeleteFile(CardPath)) {
            const int error = errno;
            ::unlink(QFile::encodeName(newPath).constData());
            throw EInOutError(InOutErrorText(error));
        }
    } catch (...) {
        // The card stays open under its old name, with its edits.
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            MoveFileNoReplace(it->second, it->first);
        for (const QString& ext : {kTableExt, kNoteExt})
            QFile::remove(TempDir + name + ext);
        List->Update();
        List->SetItemIndex(List->IndexOfName(FileNamePart(CardPath)));
        throw;
    }
    CardPath = newPath;
    CardName = name;
    CardModified = false;
    List->Update();
    List->SetItemIndex(List->IndexOfName(archive));
    ListDblClick();
}

// --- settings ---

void TForm1::Language1Click()
{
    SetForm->exec();
}

// --- change tracking ---

void TForm1::Memo1Change()
{
    CardModified = true;
}

void TForm1::ListBStringsChanging()
{
    CardModified = true;
}

void TForm1::ListBStringsChange()
{
    CardModified = true;
}

void TForm1::ListBTopLeftChanged()
{
    CardModified = true;
}

void TForm1::ListBKeyPress(QChar key)
{
    CardModified = true;
    if (key == u'\r')
        Addline1Click();
}

// --- table rows ---

void TForm1::Addline1Click()
{
    if (ListB->Strings().isEmpty())
        return;
    const int row = ListB->Row();
    ListB->InsertLine(row, QStringLiteral("="));
    ListB->SetRow(row + 1);
}

void TForm1::Delete2Click()
{
    if (ListB->Strings().size() == 1)
        return;
    const int row = ListB->Row();
    if (row <= 1)
        return;
    // The grid puts the cursor on the following line, or one row up from the last; moving it
    // first would take an empty last row away by the grid's own rule, and then one more.
    ListB->DeleteLine(row - 1);
}

// --- card list and navigation ---

void TForm1::ListChange()
{
    List->setToolTip(QStringLiteral("Celkem ") + QString::number(List->Count()) + QStringLiteral(" záznamů."));
}

void TForm1::ListKeyUp(int key)
{
    if (key == 46 && CardOpen)
        SpeedButton6Click();
    if (key == 13 && List->ItemIndex() >= 0)
        ListDblClick();
}

void TForm1::SpeedButton9Click()
{
    const int index = List->ItemIndex();
    if (List->Count() == 0 || index == List->Count() - 1)
        return;
    List->SetItemIndex(index + 1);
    ListDblClick();
}

void TForm1::SpeedButton8Click()
{
    const int index = List->ItemIndex();
    if (index <= 0)
        return;
    List->SetItemIndex(index - 1);
    ListDblClick();
}

void TForm1::Pejtnaprvn1Click()
{
    if (List->Count() == 0)
        return;
    List->SetItemIndex(0);
    ListDblClick();
}

void TForm1::Pejtnaposledn1Click()
{
    if (List->Count() == 0)
        return;
    List->SetItemIndex(List->Count() - 1);
    ListDblClick();
}

void TForm1::Pejtnakartu1Click()
{
    // Every error ends the command silently; the open's own messages still show.
    try {
        const QString answer = InputBox(QStringLiteral("Přejít na kartu číslo:"),
                                        QStringLiteral("Maximálně: ") + QString::number(List->Count()),
                                        QString::number(List->ItemIndex() + 1));
        const int n = DecimalStrToInt(answer);
        List->SetItemIndex(n - 1);
        ListDblClick();
    } catch (const std::exception&) {
    }
}

// --- shutdown ---

void TForm1::SpeedButton5Click()
{
    CardName = cardNameOf(CardPath);
    SaveOrAskToSave();
    const QString folder = ProgramFolder();
    WriteWholeFile(folder + QStringLiteral("colw.ini"), LayoutFileBytes({ListB->ColWidth(0), ListB->ColWidth(1)}));
    QList<int> lefts;
    for (int i = 0; i < CBar->Bands().size(); ++i)
        lefts.append(CBar->BandLeft(i));
    WriteWholeFile(folder + QStringLiteral("cbar.ini"), LayoutFileBytes(lefts));
    WriteWholeFile(folder + QStringLiteral("winpos.ini"),
                   LayoutFileBytes({geometry().x(), geometry().y(), isMaximized() ? 1 : 0}));
    ClearTempFolder(TempDir, {CardName});
    OutArchive.reset();
    EndProcess(0);
}

void TForm1::FormClose()
{
    SpeedButton5Click();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The frame cannot be dragged to another size; only a maximized window grows.
    if (isMaximized()) {
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        m_client->setMinimumSize(793, 531);
        m_client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_client->setFixedSize(793, 531);
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

void TForm1::centreOnDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desk = screen->availableGeometry();
    // Before the first show neither the frame nor the laid-out size is there yet.
    const QSize whole = isVisible() ? frameGeometry().size() : sizeHint();
    move(desk.x() + (desk.width() - whole.width()) / 2, desk.y() + (desk.height() - whole.height()) / 2);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_centreOnShow && !event->spontaneous()) {
        m_centreOnShow = false;
        centreOnDesktop();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The exit routine ends the process; when one of its steps fails the window stays.
    event->ignore();
    Guarded([this] { FormClose(); });
}

void CloseHandshake()
{
    if (CloseRequestToBox())
        return;
    if (Form1)
        Form1->close();
}

// --- help and web pages ---

void TForm1::Label5Click()
{
    OpenInBrowser(HomePageAddress());
}

void TForm1::Npovda1Click()
{
    OpenInBrowser(HelpPageAddress() + QStringLiteral("index.html"));
}

void TForm1::About1Click()
{
    AboutForm->exec();
}

void TForm1::Zkontrolovataktualizace1Click()
{
    const QString path = ProgramFolder() + QStringLiteral("gtupdt.exe");
    if (!FileExists(path)) {
        ShowMessage(QStringLiteral("Aplikace \"gtupdt.exe\" nebyla nalezena. Zkontrolujte verzi na ") + WebHostName());
        return;
    }
    // Not waited for; it inherits our current folder, where it keeps its version file.
    StartDetached(path, {BuildNumberArgument});
}
