#include "FontDialog.h"

#include "ColorBox.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Qt's font panel is a dialog of its own: Enter and Esc in its lists would close the panel
// and leave the dialog without it. They answer the whole dialog instead.
class TFontPanel : public QFontDialog {
public:
    explicit TFontPanel(QDialog* owner) : QFontDialog(owner), m_owner(owner) {}

protected:
    void done(int result) override { m_owner->done(result); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            m_owner->accept();
        else if (event->key() == Qt::Key_Escape)
            m_owner->reject();
        else
            QFontDialog::keyPressEvent(event);
    }

private:
    QDialog* m_owner;
};
}  // namespace

TFontDialog::TFontDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Font"));
    // Qt's font panel, without its own buttons, inside this dialog; the colour goes below it.
    m_fonts = new TFontPanel(this);
    m_fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    m_fonts->setWindowFlags(Qt::Widget);
    m_color = new TColorBox(this);
    auto* colorRow = new QFormLayout();
    colorRow->addRow(QStringLiteral("Color:"), m_color);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter from the colour box confirms too; the panel's own hidden buttons would take it.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fonts);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

bool TFontDialog::Execute()
{
    m_fonts->setCurrentFont(Font);
    // A face that the system lacks shows as its substitute; kept unless the user picks another.
    const QString shownFamily = m_fonts->currentFont().family();
    m_color->SetSelected(Color);
    if (exec() != QDialog::Accepted)
        return false;
    // Only what the panel offers changes; the rest of the font (its size unit, hinting) stays.
    const QFont chosen = m_fonts->currentFont();
    QFont font = Font;
    if (chosen.family() != shownFamily)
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
