#include "WinColor.h"

#include <QApplication>
#include <QPalette>

namespace {
QColor systemColor(int index)
{
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 2:   // active caption
    case 27:  // its gradient
    case 29:  // menu highlight
        return pal.color(QPalette::Highlight);
    case 3:   // inactive caption
    case 12:  // application work space
    case 28:  // inactive caption gradient
        return pal.color(QPalette::Mid);
    case 0:   // scroll bar
    case 10:  // active border
    case 11:  // inactive border
        return pal.color(QPalette::Button);
    case 6:   // window frame
    case 21:  // 3-D dark shadow
        return pal.color(QPalette::Shadow);
    case 7:   // menu text
    case 19:  // inactive caption text
        return pal.color(QPalette::WindowText);
    case 9:  // caption text
        return pal.color(QPalette::HighlightedText);
    case 22:  // 3-D light
        return pal.color(QPalette::Midlight);
    case 26:  // hot-tracked item
        return pal.color(QPalette::Link);
    case 5:  // window
        return pal.color(QPalette::Base);
    case 8:  // window text
        return pal.color(QPalette::Text);
    case 13:  // highlight
        return pal.color(QPalette::Highlight);
    case 14:  // highlight text
        return pal.color(QPalette::HighlightedText);
    case 15:  // button face
        return pal.color(QPalette::Button);
    case 16:  // button shadow
        return pal.color(QPalette::Dark);
    case 17:  // grey text
        return pal.color(QPalette::PlaceholderText);
    case 18:  // button text
        return pal.color(QPalette::ButtonText);
    case 20:  // button highlight
        return pal.color(QPalette::Light);
    case 23:  // info text
        return pal.color(QPalette::ToolTipText);
    case 24:  // info background
        return pal.color(QPalette::ToolTipBase);
    default:
        return pal.color(QPalette::Window);
    }
}
}  // namespace

QColor ColorToQColor(TColor color)
{
    if (color < 0)
        return systemColor(color & 0xFF);
    const auto v = static_cast<std::uint32_t>(color);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& color)
{
    return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}
