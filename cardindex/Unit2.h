#pragma once
// The About window.

#include "DialogSupport.h"
#include "VclControls.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QToolButton>

// The maker, as the About text names it.
inline const QString MakerName = QStringLiteral("Gorvalis Software");
inline const QString MakerContactAddress = QStringLiteral("tivona@gorvalis.example");

// The About text, line by line.
QStringList AboutTextLines();

class TAboutForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QFrame* Bevel2;
    QLabel* Label1;  // the title
    QFrame* Bevel1;
    QPlainTextEdit* Memo2 = nullptr;
    TPanel* Vespan;
    TImage* Image1;
    QLabel* Label3;             // the home-page link
    QToolButton* SpeedButton1;  // "Ok"

    void FormCreate();
    void FormKeyPress(QChar key) override;
    void SpeedButton1Click();
    void Label3Click();
    void Label1DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void textFollowsWindowColour();
};

extern TAboutForm* AboutForm;
