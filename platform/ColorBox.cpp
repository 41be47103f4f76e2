/*
 * A combo box of colours: entry 0 is the custom entry, whose item data and swatch icon hold the
 * user's own colour, and it is followed by one entry with a swatch for each colour of NamedColors.
 * Selected reads the data of the current entry. SetSelected looks for a matching named entry first
 * and puts any other colour into the custom entry. m_previous remembers the last entry settled on,
 * so the chooser starts from that colour and a cancelled chooser returns the box to it.
 */
#include "ColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {
constexpr TColor systemColor(unsigned index)
{
    // The high byte 0xFF marks a system index: index 5 gives 0xFF000005.
    return TColor(0xFF000000u | index);
}

QIcon swatch(TColor color)
{
    // The 16 x 12 swatch is filled, then framed in black along its outermost pixels, since the
    // last column is width - 1 = 15.
    QPixmap pixmap(16, 12);
    pixmap.fill(ColorToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}
}  // namespace

const QList<TNamedColor>& NamedColors()
{
    // Built once on the first call and shared by every box afterwards.
    static const QList<TNamedColor> colors = {
        // Standard colours.
        {"Black", 0x000000},
        {"Maroon", 0x000080},
        {"Green", 0x008000},
        {"Olive", 0x008080},
        {"Navy", 0x800000},
        {"Purple", 0x800080},
        {"Teal", 0x808000},
        {"Gray", 0x808080},
        {"Silver", 0xC0C0C0},
        {"Red", 0x0000FF},
        {"Lime", 0x00FF00},
        {"Yellow", 0x00FFFF},
        {"Blue", 0xFF0000},
        {"Fuchsia", 0xFF00FF},
        {"Aqua", 0xFFFF00},
        {"White", 0xFFFFFF},
        // Extended colours.
        {"Money Green", 0xC0DCC0},
        {"Sky Blue", 0xF0CAA6},
        {"Cream", 0xF0FBFF},
        {"Medium Gray", 0xA4A0A0},
        // System colours: the number is the system's colour index.
        {"Scroll Bar", systemColor(0)},
        {"Background", systemColor(1)},
        {"Active Caption", systemColor(2)},
        {"Inactive Caption", systemColor(3)},
        {"Menu", systemColor(4)},
        {"Window", systemColor(5)},
        {"Window Frame", systemColor(6)},
        {"Menu Text", systemColor(7)},
        {"Window Text", systemColor(8)},
        {"Caption Text", systemColor(9)},
        {"Active Border", systemColor(10)},
        {"Inactive Border", systemColor(11)},
        {"Application Workspace", systemColor(12)},
        {"Highlight", systemColor(13)},
        {"Highlight Text", systemColor(14)},
        {"Button Face", systemColor(15)},
        {"Button Shadow", systemColor(16)},
        {"Gray Text", systemColor(17)},
        {"Button Text", systemColor(18)},
        {"Inactive Caption Text", systemColor(19)},
        {"Button Highlight", systemColor(20)},
        {"3D Dark Shadow", systemColor(21)},
        {"3D Light", systemColor(22)},
        {"Info Text", systemColor(23)},
        {"Info Background", systemColor(24)},
        {"Hot Light", systemColor(26)},
        {"Gradient Active Caption", systemColor(27)},
        {"Gradient Inactive Caption", systemColor(28)},
        {"Menu Highlight", systemColor(29)},
        {"Menu Bar", systemColor(30)},
    };
    return colors;
}

const QString TColorBox::CustomCaption = QStringLiteral("Custom...");

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent)
{
    // A list of sixteen that scrolls, not a popup as tall as the screen.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    setMaxVisibleItems(16);
    // The custom entry sits at index 0 and starts with colour 0.
    addItem(CustomCaption, TColor(0));
    for (const TNamedColor& c : NamedColors())
        addItem(swatch(c.color), QString::fromLatin1(c.name), c.color);
    setCustomColor(0);
    setCurrentIndex(0);
    // Only the user's choice of the custom entry opens the chooser.
    connect(this, &QComboBox::activated, this, &TColorBox::chosen);
}

TColor TColorBox::Selected() const
{
    // Colours are stored in the item data as int, so they are read back with toInt.
    return TColor(currentData().toInt());
}

TColor TColorBox::CustomColor() const
{
    return TColor(itemData(0).toInt());
}

void TColorBox::SetSelected(TColor color)
{
    // The search starts at 1 so that the custom entry never matches. On duplicate values the first
    // entry wins, and any colour not in the list becomes the custom colour.
    for (int i = 1; i < count(); ++i) {
        if (TColor(itemData(i).toInt()) == color) {
            setCurrentIndex(i);
            m_previous = i;
            return;
        }
    }
    setCustomColor(color);
    setCurrentIndex(0);
    m_previous = 0;
}

void TColorBox::setCustomColor(TColor color)
{
    setItemData(0, color);
    setItemIcon(0, swatch(color));
}

void TColorBox::chosen(int index)
{
    // Picking a named entry needs no chooser; the entry simply becomes the one to return to.
    if (index != 0) {
        m_previous = index;
        return;
    }
    // The chooser starts from the colour that the box showed.
    QColorDialog dialog(ColorToQColor(TColor(itemData(m_previous).toInt())), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted) {
        // The box already shows entry 0 after activation, so only its data and swatch change.
        setCustomColor(QColorToColor(dialog.currentColor()));
        m_previous = 0;
    } else {
        // Nothing chosen: the box shows what it showed before.
        setCurrentIndex(m_previous);
    }
}
