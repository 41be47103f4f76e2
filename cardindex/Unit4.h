#pragma once
// The dialog that confirms deleting the open card.

#include <QDialog>
#include <QLabel>
#include <QToolButton>

class TDelForm : public QDialog {
    Q_OBJECT
public:
    explicit TDelForm(QWidget* parent = nullptr);

    QLabel* Label7;
    QLabel* Label1;             // the open card's archive name
    QToolButton* SpeedButton3;  // "Ano"
    QToolButton* SpeedButton1;  // "Ne"

    void FormShow();
    void FormKeyPress(QChar key);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

extern TDelForm* DelForm;

// Deletes the open card's archive.
void DeleteCard();
