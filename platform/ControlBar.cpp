#include "ControlBar.h"

#include <QMouseEvent>
#include <QPainter>

TControlBar::TControlBar(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void TControlBar::AddBand(QWidget* band, int left, int width)
{
    band->setParent(this);
    band->setGeometry(left, BandTop, width, height() - 2 * BandTop > 0 ? height() - 2 * BandTop : 30);
    m_bands.append(band);
    band->show();
}

void TControlBar::SetBandLeft(int index, int left)
{
    QWidget* band = m_bands.at(index);
    band->move(left, band->y());
    update();
}

int TControlBar::bandAtGrip(const QPoint& pos) const
{
    for (int i = 0; i < m_bands.size(); ++i) {
        const QWidget* b = m_bands.at(i);
        if (b->isVisible() && pos.x() >= b->x() - GrabWidth && pos.x() < b->x()
            && pos.y() >= b->y() && pos.y() < b->y() + b->height())
            return i;
    }
    return -1;
}

void TControlBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A flat bevel, and a grab handle in front of each band.
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, height() - 1, width(), height() - 1);
    for (const QWidget* b : m_bands) {
        if (!b->isVisible())
            continue;
        const int x = b->x() - GrabWidth + 3;
        for (int y = b->y() + 3; y < b->y() + b->height() - 3; y += 3) {
            p.setPen(palette().color(QPalette::Light));
            p.drawPoint(x, y);
            p.drawPoint(x + 3, y);
            p.setPen(palette().color(QPalette::Dark));
            p.drawPoint(x + 1, y + 1);
            p.drawPoint(x + 4, y + 1);
        }
    }
}

void TControlBar::mousePressEvent(QMouseEvent* event)
{
    m_dragBand = event->button() == Qt::LeftButton ? bandAtGrip(event->position().toPoint()) : -1;
    if (m_dragBand >= 0)
        m_dragOffset = int(event->position().x()) - m_bands.at(m_dragBand)->x();
}

void TControlBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragBand < 0)
        return;
    QWidget* band = m_bands.at(m_dragBand);
    int left = int(event->position().x()) - m_dragOffset;
    left = qBound(GrabWidth, left, qMax(GrabWidth, width() - band->width()));
    SetBandLeft(m_dragBand, left);
}

void TControlBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragBand = -1;
}
