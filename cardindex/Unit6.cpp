/*
 * Runs the card search and drives the search dialog around it. The dialog switches between a query
 * view (text and scope) and a results view (list and progress) in the same area. SearchCards fills
 * the results and switches to the results view; FormClose switches back. The main window's
 * quick-search box and its buttons share the dialog's state: a new text starts a search, the same
 * text steps to the next result, and a result opens through the main window's file list.
 */
#include "Unit6.h"

#include "Application.h"
#include "CardSearch.h"
#include "Shell.h"
#include "Unit1.h"
#include "WebSettings.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <limits>

TFindForm* FindForm = nullptr;

namespace {
// Serves as the dialog's heading and as the idle status; FormClose puts it back after a search has
// replaced it.
const QString kIdleStatus = QStringLiteral("Hledat:");
}

TFindForm::TFindForm(QWidget* parent) : TDialogForm(parent)
{
    SetupFixedDialog(this, QStringLiteral("Najít soubor"), 271, 224);
    Label7 = DialogHeading(this, kIdleStatus, QRect(8, 8, 255, 22));
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(72, 8, 191, 22);
    // No cut: a card's line may be far longer than Qt's default limit.
    Edit1->setMaxLength(std::numeric_limits<int>::max());

    Panel1 = new TPanel(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 38, 255, 132);
    InNam = new QRadioButton(QStringLiteral("Hledat v názvech"), Panel1);
    InNam->setGeometry(10, 12, 235, 20);
    InFil = new QRadioButton(QStringLiteral("Hledat uvnitř záznamů"), Panel1);
    InFil->setGeometry(10, 36, 235, 20);
    // Contents search is the default scope.
    InFil->setChecked(true);

    Panel2 = new TPanel(this);
    // The results panel takes the scope panel's exact place, so the two views swap within the same
    // area.
    Panel2->setGeometry(Panel1->geometry());
    lBox = new QListWidget(Panel2);
    lBox->setGeometry(0, 0, 255, 114);
    lBox->setSelectionMode(QAbstractItemView::SingleSelection);
    lBox->setUniformItemSizes(true);
    Progress = new TProgressBar(Panel2);
    Progress->setGeometry(0, 116, 255, 16);
    // Starts in the query view.
    Panel2->hide();

    Bevel2 = new QFrame(this);
    Bevel2->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel2->setGeometry(8, 178, 255, 2);
    SpeedButton2 =
        DialogButton(this, QStringLiteral("Hledat"), QStyle::SP_FileDialogContentsView, QRect(103, 188, 80, 28));
    SpeedButton3 = DialogButton(this, QStringLiteral("Zrušit"), QStyle::SP_DialogCancelButton, QRect(183, 188, 80, 28));
    Label4 = new QLabel(QStringLiteral("Nápověda"), this);
    ShowAsLink(Label4, Label4->font());
    Label4->setGeometry(8, 194, 90, 18);

    connect(SpeedButton2, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton3Click(); }); });
    // Keys pressed on the list, and double clicks on its viewport where the mouse events land, go
    // through eventFilter.
    lBox->installEventFilter(this);
    lBox->viewport()->installEventFilter(this);
    Label4->installEventFilter(this);
    FormCreate();
}

void TFindForm::FormCreate()
{
    // SetupFixedDialog has given the dialog BackColor.
}

void TFindForm::FormShow()
{
    Edit1->clear();
    // The main window's quick-search text is used only when it holds more than blanks; otherwise
    // the box stays empty.
    const QString quick = Form1 ? Form1->Edit2->text() : QString();
    if (!quick.trimmed().isEmpty())
        Edit1->setText(quick);
    // In the results view the edit is hidden, so focus goes to the list instead.
    if (Edit1->isVisible())
        Edit1->setFocus();
    else
        lBox->setFocus();
}

void TFindForm::FormClose()
{
    Label7->setText(kIdleStatus);
    ShowQueryView();
}

void TFindForm::FormKeyPress(QChar key)
{
    if (key == u'\r')
        SpeedButton2Click();
    if (key == QChar(27))
        close();
}

void TFindForm::SpeedButton2Click()
{
    // Copying the text to the main window's box lets a later press of its search button treat the
    // same text as find-next.
    SearchCards(Edit1->text());
    Form1->Edit2->setText(Edit1->text());
}

void TFindForm::SpeedButton3Click()
{
    close();
}

void TFindForm::lBoxKeyPress(QChar key)
{
    if (key == u'\r')
        lBoxDblClick();
    if (key == QChar(27))
        close();
}

void TFindForm::lBoxDblClick()
{
    // Nothing happens when no result is selected.
    const int selected = SelectedResult();
    if (selected < 0)
        return;
    TFileListBox* list = Form1->List;
    // The result's text is looked up by name in the main list; that entry opens as it would on a
    // double click there, then the dialog closes.
    list->SetItemIndex(list->IndexOfName(lBox->item(selected)->text()));
    Form1->ListDblClick();
    close();
}

void TFindForm::Label4Click()
{
    OpenInBrowser(HelpPageAddress() + QStringLiteral("hledani.html"));
}

int TFindForm::SelectedResult() const
{
    const QList<QListWidgetItem*> items = lBox->selectedItems();
    return items.isEmpty() ? -1 : lBox->row(items.constFirst());
}

void TFindForm::SelectResult(int index)
{
    // Replaces any selection, so only that row stays selected.
    lBox->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TFindForm::ShowResultsView()
{
    // Raised because Panel2 lies over Panel1 at the same place.
    Panel2->show();
    Panel2->raise();
    lBox->setFocus();
    Edit1->hide();
    // Covered, the scope takes no keys either: arrows move in the results.
    Panel1->hide();
}

void TFindForm::ShowQueryView()
{
    Edit1->show();
    Panel1->show();
    Panel2->hide();
}

void TFindForm::closeEvent(QCloseEvent* event)
{
    // Also when the dialog is hidden, as after find next.
    Guarded([this] { FormClose(); });
    TDialogForm::closeEvent(event);
}

bool TFindForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lBox && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Only Enter and Esc are taken from the list; other keys go on through the base filter to
        // the list's own handling.
        if (!text.isEmpty() && (text.at(0) == u'\r' || text.at(0) == QChar(27))) {
            Guarded([&] { lBoxKeyPress(text.at(0)); });
            return true;
        }
    }
    if (watched == lBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { lBoxDblClick(); });
        return true;
    }
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Guarded([this] { Label4Click(); });
    return TDialogForm::eventFilter(watched, event);
}

// --- the search ---

void SearchCards(const QString& text)
{
    TFindForm* f = FindForm;
    TFileListBox* list = Form1->List;
    int hits = 0;
    // One step per entry of the main list in both scopes, so the bar reaches its maximum at the
    // end.
    f->Progress->SetMax(list->Count());
    f->Progress->SetPosition(0);
    f->lBox->clear();
    f->Label7->setText(QStringLiteral("Probíhá vyhledávání..."));
    f->ShowResultsView();
    // The window takes no events until the search ends: show its state now.
    if (f->isVisible())
        f->repaint();
    // The text becomes a search key once, and each entry is tested against that key.
    const QByteArray key = SearchKey(text);
    const QStringList entries = list->Entries();
    if (f->InNam->isChecked()) {
        for (const QString& entry : entries) {
            if (NameMatches(entry, key)) {
                f->lBox->addItem(entry);
                ++hits;
            }
            f->Progress->SetPosition(f->Progress->Position() + 1);
        }
    } else {
        // The loop pairs the n-th Next with the n-th entry of the same list given to the search.
        TContentsSearch search(FilesDir, entries, key);
        // The list takes the hits in runs; those before a card that cannot be read stay.
        QStringList found;
        try {
            for (const QString& entry : entries) {
                f->Progress->SetPosition(f->Progress->Position() + 1);
                const TCardHits card = search.Next();
                // A card is listed once per hit: with 2 note hits and 1 table hit its name appears
                // 3 times, and the count takes all 3.
                for (int n = card.note + card.table; n > 0; --n)
                    found << entry;
            }
        } catch (...) {
            f->lBox->addItems(found);
            throw;
        }
        f->lBox->addItems(found);
        hits = int(found.size());
    }
    f->Label7->setText(QStringLiteral("Nalezeno ") + QString::number(hits) + QStringLiteral(" výsledků."));
}

// --- the main window's search commands ---

void TForm1::SpeedButton14Click()
{
    // Find-next from the main window's quick box, with the dialog's last search text and selection
    // as the position.
    const QString t = Edit2->text();
    TFindForm* f = FindForm;
    // An empty box opens the dialog as it stands.
    if (t.isEmpty()) {
        f->exec();
        return;
    }
    // A text other than the last search's starts a new search and opens the dialog on its results.
    // Afterwards the text is copied into the dialog's edit, so the next press counts as find-next.
    if (t != f->Edit1->text()) {
        SearchCards(t);
        f->exec();
        f->Edit1->setText(Edit2->text());
        return;
    }
    const int count = f->lBox->count();
    const int selected = f->SelectedResult();
    // With 3 results and row 1 selected, row 2 is selected and opened. On the next press row 2 is
    // the last, so the box is cleared and the dialog opens instead, as it does with no results.
    if (count == 0 || selected == count - 1) {
        Edit2->clear();
        f->exec();
        return;
    }
    f->SelectResult(selected + 1);
    f->lBoxDblClick();
}

void TForm1::Edit2KeyPress(QChar key)
{
    if (key == u'\r')
        SpeedButton14Click();
    // Emptying the quick box makes the next search press open the dialog.
    if (key == QChar(27))
        Edit2->clear();
}

void TForm1::SpeedButton13Click()
{
    // Opens the dialog, then keeps its edit in step with the quick box, as SpeedButton14Click
    // does.
    FindForm->exec();
    FindForm->Edit1->setText(Edit2->text());
}
