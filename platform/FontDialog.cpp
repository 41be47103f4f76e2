#include "FontDialog.h"

#include "ColorBox.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QVBoxLayout>

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Font"));
    // Qt's font panel, without its own buttons, inside this dialog; the colour goes below it.
    m_fonts = new QFontDialog(this);
    m_fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    m_fonts->setWindowFlags(Qt::Widget);
    m_color = new TColorBox(this);
    auto* colorRow = new QFormLayout();
    colorRow->addRow(QStringLiteral("Color:"), m_color);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fonts);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

bool TFontDialog::Execute()
{
    m_fonts->setCurrentFont(Font);
    m_color->SetSelected(Color);
    if (exec() != QDialog::Accepted)
        return false;
    // Only what the panel offers changes; the rest of the font (its size unit, hinting) stays.
    const QFont chosen = m_fonts->currentFont();
    QFont font = Font;
    font.setFamily(chosen.family());
    font.setStyleName(QString());
    font.setWeight(chosen.weight());
    font.setItalic(chosen.italic());
    font.setUnderline(chosen.underline());
    font.setStrikeOut(chosen.strikeOut());
    if (chosen.pointSize() > 0)
        font.setPointSize(chosen.pointSize());
    Font = font;
    Color = m_color->Selected();
    return true;
}
