#pragma once
// The colour box: a drop-down list of colours by name (the standard, the extended and the
// system colours) with a custom entry at its top that opens the colour chooser. A colour
// that is none of the named ones shows as the custom entry.

#include "WinColor.h"

#include <QComboBox>

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    static const QString CustomCaption;

    TColor Selected() const;
    void SetSelected(TColor color);
    // The colour that the custom entry holds.
    TColor CustomColor() const;

private:
    void setCustomColor(TColor color);
    void chosen(int index);

    int m_previous = 0;
};

// The names and values that the colour box lists after its custom entry, in that order.
struct TNamedColor {
    const char* name;
    TColor color;
};
const QList<TNamedColor>& NamedColors();
