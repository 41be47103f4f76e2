/*
 * Builds the About dialog: a fixed-size window with a raised title bevel, a sunken read-only field
 * of About lines, a hidden picture panel, a home-page link and an Ok button. The constructor lays
 * out the widgets, connects the button and makes the form the event filter of the title and link
 * labels, because labels send no click signals. A double-click on the title shows the picture
 * panel, and a left-button release on the link opens the home page. FormCreate paints the window
 * in BackColor, and changeEvent keeps the text field's background equal to the window colour after
 * every palette change.
 */
#include "Unit2.h"

#include "Application.h"
#include "Shell.h"
#include "Unit1.h"
#include "WebSettings.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

TAboutForm* AboutForm = nullptr;

namespace {

// The size is given in pixels, not points, so the text matches the pixel geometry the widgets are
// placed with.
QFont pixelFont(const QString& family, int pixelSize, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Each bevel is made before the widgets that sit on it, because later siblings are stacked above
// earlier ones.
QFrame* bevel(QWidget* parent, QFrame::Shadow shadow, const QRect& geometry)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | shadow);
    frame->setLineWidth(1);
    frame->setGeometry(geometry);
    return frame;
}

// The small green circle before "Ok".
QPixmap greenCircle()
{
    QPixmap pixmap(11, 11);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 100, 0));
    p.setBrush(QColor(0, 190, 0));
    // The pen is one pixel wide. A 10-pixel circle placed at 0.5 reaches from 0 to 11 with the
    // pen, which fills the 11×11 pixmap without clipping.
    p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
    return pixmap;
}

// The largest text size up to 11 pixels at which every line fits the field's width: the
// face that stands in for "MS Sans Serif" is wider than the one the text was laid out for.
int fittingPixelSize(const QStringList& lines, int width)
{
    // Tries sizes 11, 10 and 9 and stops at the first one that fits. If none of them fits, the
    // loop ends at 8 without measuring it. An empty list fits at 11.
    int size = 11;
    for (; size > 8; --size) {
        const QFontMetrics fm(pixelFont(QStringLiteral("MS Sans Serif"), size));
        bool fits = true;
        for (const QString& line : lines)
            fits = fits && fm.horizontalAdvance(line) <= width;
        if (fits)
            break;
    }
    return size;
}

}  // namespace

QStringList AboutTextLines()
{
    return {
        QStringLiteral("Gorvalis Tivona je program firmy "),
        MakerName,
        QString(),
        QStringLiteral("Na našich stránkách: ") + WebHostName() + QStringLiteral(" můžete najít "),
        QStringLiteral("více programů, informací a novou verzi tivony, "),
        QStringLiteral("pokud již vyšla."),
        QString(),
        QStringLiteral("Když narazíte na nějaké chyby,  nebo máte jakékoliv"),
        QStringLiteral("připomínky kontaktujte nás prosím na e-mailu: "),
        MakerContactAddress,
        QString(),
        QStringLiteral("Pokud se vám tivona líbí, pomožte s jejím vývojem"),
        QStringLiteral("(viz sekce Pomoc na našich stránkách)."),
        QString(),
        QStringLiteral("Děkujeme za používání Gorvalis Tivony!"),
    };
}

TAboutForm::TAboutForm(QWidget* parent) : TDialogForm(parent)
{
    // Sets a fixed size of 327 by 319 pixels.
    SetupFixedDialog(this, QStringLiteral("O Tivoně"), 327, 319);

    Bevel2 = bevel(this, QFrame::Raised, QRect(16, 8, 297, 29));
    Label1 = new QLabel(AboutTitleText, this);
    Label1->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    Label1->adjustSize();
    Label1->move(62, 14);

    Bevel1 = bevel(this, QFrame::Sunken, QRect(16, 48, 297, 225));
    Memo2 = new QPlainTextEdit(this);
    Memo2->setGeometry(32, 60, 265, 205);
    Memo2->setFrameStyle(QFrame::NoFrame);
    Memo2->setReadOnly(true);
    Memo2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // No scroll bars are shown, so the text must fit the 265×205 field. Its width is handled by
    // fitting the font size, but its height is not checked.
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo2->setContextMenuPolicy(Qt::NoContextMenu);
    Memo2->document()->setDocumentMargin(0);
    const QStringList lines = AboutTextLines();
    // This call needs the geometry set above, because Memo2->width() is 265 here. That lets every
    // line take up to 261 pixels.
    Memo2->setFont(pixelFont(QStringLiteral("MS Sans Serif"), fittingPixelSize(lines, Memo2->width() - 4)));
    Memo2->setPlainText(lines.join(u'\n'));

    // The panel is created after Memo2, so it covers the middle of the text once it is shown.
    Vespan = new TPanel(this);
    Vespan->setGeometry(78, 72, 173, 158);
    Vespan->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Image1 = new TImage(Vespan);
    Image1->setGeometry(2, 2, 169, 154);
    Image1->SetPicture(QImage(QStringLiteral(":/VESPAN.bmp")));
    Vespan->hide();

    Label3 = new QLabel(HomePageAddress(), this);
    ShowAsLink(Label3, pixelFont(QStringLiteral("MS Sans Serif"), 11));
    Label3->setToolTip(HomePageAddress());
    Label3->adjustSize();
    Label3->move(32, 289);

    SpeedButton1 = DialogButton(this, QStringLiteral("Ok"), QStyle::SP_DialogOkButton, QRect(247, 286, 65, 25));
    // The drawn circle replaces the icon that DialogButton gave the button.
    SpeedButton1->setIcon(QIcon(greenCircle()));
    SpeedButton1->setIconSize(QSize(11, 11));
    SpeedButton1->setFont(pixelFont(QStringLiteral("System"), 11, true));

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });
    Label1->installEventFilter(this);
    Label3->installEventFilter(this);
    // First in the tab order: it has the focus whenever the window opens.
    Memo2->setFocus();
    // This runs last, because textFollowsWindowColour reads Memo2.
    FormCreate();
}

void TAboutForm::FormCreate()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(BackColor));
    setPalette(pal);
    textFollowsWindowColour();
}

void TAboutForm::changeEvent(QEvent* event)
{
    // Whoever recolours the window recolours its text with it.
    if (event->type() == QEvent::PaletteChange && Memo2)
        textFollowsWindowColour();
    TDialogForm::changeEvent(event);
}

void TAboutForm::textFollowsWindowColour()
{
    QPalette pal = Memo2->palette();
    // Base is the text field's background, so the About text seems to lie directly on the window,
    // framed by Bevel1.
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo2->setPalette(pal);
}

void TAboutForm::FormKeyPress(QChar key)
{
    // Enter (13) and Esc (27) both close the window.
    if (key == QChar(13) || key == QChar(27))
        close();
}

void TAboutForm::SpeedButton1Click()
{
    close();
}

void TAboutForm::Label3Click()
{
    OpenInBrowser(HomePageAddress());
}

void TAboutForm::Label1DblClick()
{
    // Once shown, it stays for the rest of the run.
    Vespan->show();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label1 && event->type() == QEvent::MouseButtonDblClick)
        Guarded([this] { Label1DblClick(); });
    // This fires on any left-button release over the link, wherever the press started.
    if (watched == Label3 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Guarded([this] { Label3Click(); });
    // The event is always passed on, so the labels still handle it themselves.
    return TDialogForm::eventFilter(watched, event);
}
