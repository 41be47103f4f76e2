/*
 * Builds the settings dialog, fills it from the running state when it is shown, and on "Použít" or
 * Enter puts the choices into force and stores them. FormShow reads the titles, colour, font and
 * switches from the main window and the globals. ApplySettings writes them back to the main
 * window, the globals and the other dialogs' backgrounds, then rewrites "config.ini" and
 * "font.ini". The font dialog holds the pending font between those two steps. CompactToolbar
 * rearranges the main window's toolbar when captions are turned off.
 */
#include "Unit5.h"

#include "Application.h"
#include "Dialogs.h"
#include "FileUtil.h"
#include "Shell.h"
#include "TivoTechs.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit6.h"
#include "VclControls.h"
#include "VclConvert.h"
#include "WebSettings.h"

#include <QMouseEvent>

TSetForm* SetForm = nullptr;

namespace {
// Returns the box already placed; the controls inside it are made through inBox.
QGroupBox* groupBox(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* box = new QGroupBox(caption, parent);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    box->setGeometry(geometry);
    return box;
}

// Controls inside a group box keep the dialog's regular font, not the box's bold caption.
template <class Control> Control* inBox(QGroupBox* box, Control* control, const QRect& geometry)
{
    QFont regular = box->font();
    regular.setBold(false);
    control->setFont(regular);
    control->setGeometry(geometry);
    return control;
}

QCheckBox* checkBox(QGroupBox* box, const QString& caption, const QRect& geometry)
{
    return inBox(box, new QCheckBox(caption, box), geometry);
}

QToolButton* boxButton(QGroupBox* box, const QString& caption, const QRect& geometry)
{
    auto* b = inBox(box, new QToolButton(box), geometry);
    b->setText(caption);
    // Kept out of keyboard focus, so Tab passes over the box buttons.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Each switch is stored in "config.ini" as a line "1" when checked and "0" otherwise.
QString switchLine(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}
}  // namespace

TSetForm::TSetForm(QWidget* parent) : TDialogForm(parent)
{
    SetupFixedDialog(this, QStringLiteral("Nastavení"), 546, 306);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setGeometry(0, 0, 546, 41);
    Label1 = DialogHeading(this, QStringLiteral("Nastavení Tivony"), QRect(12, 10, 300, 22));

    GroupBox1 = groupBox(this, QStringLiteral(" Chování Tivony "), QRect(8, 48, 265, 132));
    CheckBox1 = checkBox(GroupBox1, QStringLiteral("Automaticky ukládat"), QRect(12, 26, 245, 20));
    CheckBox2 = checkBox(GroupBox1, QStringLiteral("Používat klávesu TAB v tabulce"), QRect(12, 58, 245, 20));
    CheckBox3 = checkBox(GroupBox1, QStringLiteral("Používat klávesy navigace"), QRect(12, 90, 245, 20));
    CheckBox3->setToolTip(QStringLiteral("PgUp, PgDn, Home, End"));

    GroupBox4 = groupBox(this, QStringLiteral(" Nadpisy tabulky "), QRect(8, 186, 265, 60));
    NadpisEdit1 = inBox(GroupBox4, new QLineEdit(GroupBox4), QRect(12, 26, 116, 22));
    NadpisEdit2 = inBox(GroupBox4, new QLineEdit(GroupBox4), QRect(137, 26, 116, 22));
    // A line break in a title would break line 1 of "config.ini" in two.
    for (QLineEdit* edit : {NadpisEdit1, NadpisEdit2}) {
        SetOneLine(edit);
        SetCodePageOnly(edit);
    }

    GroupBox2 = groupBox(this, QStringLiteral(" Vzhled Tivony "), QRect(281, 48, 257, 132));
    Label3 = inBox(GroupBox2, new QLabel(QStringLiteral("Barva pozadí:"), GroupBox2), QRect(12, 26, 92, 20));
    ColorBox1 = inBox(GroupBox2, new TColorBox(GroupBox2), QRect(106, 24, 140, 22));
    CheckBox5 = checkBox(GroupBox2, QStringLiteral("Zobrazit popisky v horní liště"), QRect(12, 58, 234, 20));
    SpeedButton2 = boxButton(GroupBox2, QStringLiteral("Font a barva písma"), QRect(12, 90, 234, 26));

    GroupBox3 = groupBox(this, QStringLiteral(" Tisk "), QRect(281, 186, 257, 60));
    SpeedButton5 = boxButton(GroupBox3, QStringLiteral("Nastavení tiskárny"), QRect(12, 24, 234, 26));

    Bevel2 = new QFrame(this);
    Bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel2->setGeometry(8, 256, 530, 2);

    Label4 = new QLabel(QStringLiteral("Nápověda"), this);
    ShowAsLink(Label4, font());
    Label4->setGeometry(12, 274, 80, 20);

    SpeedButton3 = DialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, QRect(358, 266, 86, 32));
    SpeedButton4 = DialogButton(this, QStringLiteral("Použít"), QStyle::SP_DialogApplyButton, QRect(452, 266, 86, 32));
    for (QToolButton* b : {SpeedButton3, SpeedButton4}) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
    }

    // Holds the pending font and colour from FormShow until ApplySettings reads them. A font
    // picked and then dropped with "Zrušit" is replaced at the next FormShow and never applied.
    FontDlg1 = new TFontDialog(this);

    // Keyboard order across the two boxes: the three behaviour switches, the colour, the caption
    // switch, then the two titles.
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, ColorBox1);
    setTabOrder(ColorBox1, CheckBox5);
    setTabOrder(CheckBox5, NadpisEdit1);
    setTabOrder(NadpisEdit1, NadpisEdit2);

    // Wraps each member handler with GuardedHandler, so the four buttons below run their handlers
    // the same guarded way.
    auto run = [this](void (TSetForm::*handler)()) { return GuardedHandler(this, handler); };
    connect(SpeedButton2, &QToolButton::clicked, this, run(&TSetForm::SpeedButton2Click));
    connect(SpeedButton5, &QToolButton::clicked, this, run(&TSetForm::SpeedButton1Click));
    connect(SpeedButton3, &QToolButton::clicked, this, run(&TSetForm::SpeedButton3Click));
    connect(SpeedButton4, &QToolButton::clicked, this, run(&TSetForm::SpeedButton4Click));
    // These three get their mouse releases through eventFilter: the two switches for the restart
    // message, and the label as a link.
    for (QObject* o :
         {static_cast<QObject*>(CheckBox3), static_cast<QObject*>(CheckBox5), static_cast<QObject*>(Label4)})
        o->installEventFilter(this);

    // Gives the dialog the current BackColor at creation; ApplySettings repaints it on later
    // changes, as the dialog is in its window list.
    FormCreate();
}

void TSetForm::FormCreate()
{
    SetBackground(this, BackColor);
}

bool TSetForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only mouse releases are handled here; every other event goes on to TDialogForm's filter.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == CheckBox3 || watched == CheckBox5) {
            // The box takes its click first; the message follows on every button.
            watched->event(event);
            Guarded([this] { CheckBox3MouseUp(); });
            // Returning true keeps the release from reaching the box a second time, as it was
            // already delivered above.
            return true;
        }
        // Reacts to the left button only, and the release still goes on to the base filter
        // afterwards.
        if (watched == Label4 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Guarded([this] { Label4Click(); });
    }
    return TDialogForm::eventFilter(watched, event);
}

void TSetForm::FormShow()
{
    // 1. A title that the list lacks shows as an empty box.
    const QStringList& titles = Form1->ListB->TitleCaptions();
    NadpisEdit1->setText(titles.value(0));
    NadpisEdit2->setText(titles.value(1));
    // 2.
    ColorBox1->SetSelected(BackColor);
    // 3.
    FontDlg1->Font = Form1->Font;
    FontDlg1->Color = Form1->FontColor;
    // 4.-7. Loading never unchecks a box.
    if (TabInTable)
        CheckBox2->setChecked(true);
    if (AutoSave)
        CheckBox1->setChecked(true);
    // The navigation switch counts as on while the main window's item has a shortcut, which is
    // what is in force this run.
    if (!CheckBox3->isChecked() && !Form1->Pejtnaprvn1->shortcut().isEmpty())
        CheckBox3->setChecked(true);
    // CompactToolbar shows the undo button, so a hidden one means the toolbar still has its
    // captions and the captions switch is checked.
    if (Form1->SpeedButton12->isHidden())
        CheckBox5->setChecked(true);
}

void TSetForm::FormKeyPress(QChar key)
{
    // Enter applies as "Použít" does; Esc closes without applying, leaving the globals and both
    // files as they were.
    if (key == u'\r')
        ApplySettings();
    if (key == QChar(27))
        close();
}

void TSetForm::CheckBox3MouseUp()
{
    ShowMessage(QStringLiteral("Pro použití této změny musíte restartovat Gorvalis Tivonu"));
}

void TSetForm::SpeedButton2Click()
{
    // Resets the font dialog to the window's current font and colour before opening it, so each
    // opening starts from what is in force.
    FontDlg1->Font = Form1->Font;
    FontDlg1->Color = Form1->FontColor;
    FontDlg1->Execute();
}

void TSetForm::SpeedButton1Click()
{
    // The printer settings belong to the main window; this button only forwards to them.
    Form1->Printsettings1Click();
}

void TSetForm::SpeedButton3Click()
{
    close();
}

void TSetForm::SpeedButton4Click()
{
    ApplySettings();
}

void TSetForm::Label4Click()
{
    OpenInBrowser(HelpPageAddress() + QStringLiteral("nastaveni.html"));
}

void ApplySettings()
{
    // Takes its input from the global SetForm's controls and writes to the global Form1.
    TSetForm* s = SetForm;
    TForm1* f = Form1;
    const QString folder = ProgramFolder();

    // 1. Column titles, split by the rule that the start-up reads line 1 with.
    const QString titles = s->NadpisEdit1->text() + u';' + s->NadpisEdit2->text();
    f->ListB->SetTitleCaptions(SplitDelimitedText(titles, u';'));
    // The table's viewport and any cell editor that is open are repainted so the new captions show
    // at once.
    f->ListB->viewport()->update();
    if (QLineEdit* editor = f->ListB->CellEditor())
        editor->update();

    // 2. Background colour of the windows, in this order.
    BackColor = s->ColorBox1->Selected();
    // Windows not yet created are null and are skipped.
    for (QWidget* w : std::initializer_list<QWidget*>{f, f->ClientPanel(), f->Panel1, f->Panel2, f->Panel3, AboutForm,
                                                      AddForm, s, DelForm, FindForm}) {
        if (w)
            SetBackground(w, BackColor);
    }

    // 3. "config.ini", each switch right after its line.
    {
        // Six lines in a fixed order: the titles, the colour number, then the auto-save, Tab,
        // navigation and caption switches.
        TFileRewriter config(folder + QStringLiteral("config.ini"));
        config.WriteLine(titles);
        config.WriteLine(QString::number(BackColor));
        config.WriteLine(switchLine(s->CheckBox1));
        AutoSave = s->CheckBox1->isChecked();
        config.WriteLine(switchLine(s->CheckBox2));
        f->ListB->SetTabs(s->CheckBox2->isChecked());
        TabInTable = s->CheckBox2->isChecked();
        // The navigation keys follow this line at the next start.
        config.WriteLine(switchLine(s->CheckBox3));
        config.WriteLine(switchLine(s->CheckBox5));
        // Unchecking captions compacts the toolbar at once; checking the box again restores
        // nothing here, and the box's click message asks for a restart.
        if (!s->CheckBox5->isChecked())
            CompactToolbar();
        config.Close();
    }

    // 4. The window font, which the list, the table, the text, the search box and the
    // navigation buttons follow.
    f->SetWindowFont(s->FontDlg1->Font, s->FontDlg1->Color);

    // 5. "font.ini".
    {
        // Four lines: the point size, the family, the colour number, then the style flags as text.
        const QFont& font = s->FontDlg1->Font;
        TFileRewriter fontFile(folder + QStringLiteral("font.ini"));
        fontFile.WriteLine(QString::number(font.pointSize()));
        fontFile.WriteLine(font.family());
        fontFile.WriteLine(QString::number(s->FontDlg1->Color));
        fontFile.WriteLine(FontStyleToText(FontStylesOf(font)));
        fontFile.Close();
    }

    // 6.
    s->close();
}

namespace {
// Drops the caption and keeps the icon. It moves the button to x = left at the given width and
// keeps its y and height, so a second call lands in the same place.
void compact(QToolButton* button, int width, int left)
{
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setGeometry(left, button->y(), width, button->height());
}
}  // namespace

void CompactToolbar()
{
    TForm1* f = Form1;
    compact(f->SpeedButton3, 30, 76);
    compact(f->SpeedButton4, 30, 2);
    compact(f->SpeedButton5, 30, 2);
    compact(f->SpeedButton6, 30, 40);
    compact(f->SpeedButton10, 30, 2);
    compact(f->SpeedButton11, 30, 2);
    compact(f->SpeedButton12, 30, 40);
    // The undo button is shown here; FormShow reads its visibility back as the captions switch.
    f->SpeedButton12->setVisible(true);
    // Goes to x 113 at width 30, so it ends at 143, two pixels before ">>" at 145.
    compact(f->SpeedButton14, 30, 113);
    // ">>" keeps its caption and width.
    f->SpeedButton13->move(145, f->SpeedButton13->y());
    // Each band is narrowed to its fixed width and keeps its height.
    for (auto [band, width] :
         {std::pair{f->Panel2, 75}, {f->Panel6, 110}, {f->Panel4, 165}, {f->Panel5, 35}, {f->Panel1, 35}})
        band->resize(width, band->height());
}
