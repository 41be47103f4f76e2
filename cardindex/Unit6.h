#pragma once
// The search dialog and the search. The dialog lives for the whole run and is only hidden
// between uses, so its scope, search text and result list stay from one use to the next.

#include "DialogSupport.h"
#include "ProgressBar.h"
#include "VclControls.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

class TFindForm : public TDialogForm {
    Q_OBJECT
public:
    explicit TFindForm(QWidget* parent = nullptr);

    QLabel* Label7;       // status line
    QLineEdit* Edit1;     // search text
    TPanel* Panel1;       // scope
    QRadioButton* InNam;  // "Hledat v názvech"
    QRadioButton* InFil;  // "Hledat uvnitř záznamů"
    TPanel* Panel2;       // results, over Panel1
    QListWidget* lBox;    // one item per hit
    TProgressBar* Progress;
    QToolButton* SpeedButton2;  // "Hledat"
    QToolButton* SpeedButton3;  // "Zrušit"
    QLabel* Label4;             // help link
    QFrame* Bevel2;

    void FormCreate();
    void FormShow() override;
    void FormClose();
    void FormKeyPress(QChar key) override;
    void SpeedButton2Click();
    void SpeedButton3Click();
    void lBoxKeyPress(QChar key);
    void lBoxDblClick();
    void Label4Click();

    // The selected result's index, -1 with none: the find-next position.
    int SelectedResult() const;
    void SelectResult(int index);

    // The two arrangements of the dialog's middle.
    void ShowResultsView();
    void ShowQueryView();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TFindForm* FindForm;

// Runs one search for text in the dialog's scope over the card list, filling the result list,
// the status line and the progress bar; the dialog shows the results view afterwards. A card
// that cannot be read ends the search with its error, the hits so far kept.
void SearchCards(const QString& text);
