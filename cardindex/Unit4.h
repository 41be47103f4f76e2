#pragma once
// The dialog that confirms deleting the open card.

#include "DialogSupport.h"

#include <QLabel>
#include <QToolButton>

class TDelForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TDelForm(QWidget* parent = nullptr);

    QLabel* Label7;
    QLabel* Label1;             // the open card's archive name
    QToolButton* SpeedButton3;  // "Ano"
    QToolButton* SpeedButton1;  // "Ne"

    void FormShow() override;
    void FormKeyPress(QChar key) override;
};

extern TDelForm* DelForm;

// Deletes the open card's archive.
void DeleteCard();
