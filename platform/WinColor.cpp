#include "WinColor.h"

#include <QApplication>
#include <QPalette>

namespace {
QColor systemColor(int index)
{
    const QPalette pal = QApplication::palette();
    switch (index) {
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
} // namespace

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
