#pragma once
// The new-card dialog.

#include "DialogSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

class TAddForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TAddForm(QWidget* parent = nullptr);

    QLabel* Label7;
    QLineEdit* Edit1;
    QToolButton* SpeedButton2;  // "Přidat"
    QToolButton* SpeedButton3;  // "Zrušit"

    void FormShow() override;
    void FormKeyPress(QChar key) override;
};

extern TAddForm* AddForm;

// The character message of a name that holds a forbidden character.
extern const QString ForbiddenNameMessage;
// True when name holds one of the nine characters that no card name may hold.
bool HasForbiddenCharacter(const QString& name);

// Makes the card named in the dialog as an archive without members.
void CreateCard();
