#include "FileListBox.h"

#include <QCollator>
#include <QDir>
#include <QKeyEvent>

#include <algorithm>

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    m_directory = QDir::currentPath();
    connect(this, &QListWidget::currentRowChanged, this, [this] {
        if (!m_programmatic)
            emit Change();
    });
    // Until it is pointed elsewhere the list shows the current folder.
    Update();
}

void TFileListBox::SetDirectory(const QString& folder)
{
    m_directory = folder;
    QDir::setCurrent(folder);
    Update();
}

void TFileListBox::SetMask(const QString& mask)
{
    m_mask = mask;
    Update();
}

void TFileListBox::Update()
{
    // "*.*" matches every file, with or without an extension.
    QDir dir(m_directory);
    QStringList names = m_mask == u"*.*"
        ? dir.entryList(QDir::Files | QDir::Hidden | QDir::System)
        : dir.entryList(m_mask.split(u';'), QDir::Files | QDir::Hidden | QDir::System);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_programmatic = true;
    setUpdatesEnabled(false);
    clear();
    addItems(names);
    setCurrentRow(-1);
    clearSelection();
    setUpdatesEnabled(true);
    m_programmatic = false;
    emit Change();
}

QString TFileListBox::Entry(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

int TFileListBox::ItemIndex() const
{
    const QListWidgetItem* it = currentItem();
    return it && it->isSelected() ? currentRow() : -1;
}

void TFileListBox::SetItemIndex(int index)
{
    m_programmatic = true;
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        setCurrentRow(-1);
        clearSelection();
    }
    m_programmatic = false;
}

int TFileListBox::IndexOfName(const QString& name) const
{
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TFileListBox::keyReleaseEvent(QKeyEvent* event)
{
    QListWidget::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    // The class library passes the platform's virtual-key codes.
    switch (event->key()) {
    case Qt::Key_Delete:
        emit KeyUp(46);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit KeyUp(13);
        break;
    default:
        emit KeyUp(event->key());
        break;
    }
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
