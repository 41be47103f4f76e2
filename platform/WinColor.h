#pragma once
// Colours are kept as the platform's 32-bit values (0x00BBGGRR; negative for system colours).

#include <QColor>
#include <cstdint>

using TColor = std::int32_t;

inline constexpr TColor clWindowText = -16777208;  // 0x80000008
inline constexpr TColor clBtnFace = -16777201;     // 0x8000000F
inline constexpr TColor clWindow = -16777211;      // 0x80000005

// The colour that a value stands for; a system colour comes from the palette.
QColor ColorToQColor(TColor color);
TColor QColorToColor(const QColor& color);
