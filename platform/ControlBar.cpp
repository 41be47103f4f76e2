/*
 * Places bands on the bar, paints a dotted grab handle in the GrabWidth strip left of each visible
 * band, and moves a band sideways when that strip is dragged with the left button. A press picks
 * the band, each move clamps a new left and passes it to SetBandLeft, and a release ends the drag;
 * m_dragBand is -1 whenever no drag is under way.
 */
#include "ControlBar.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TControlBar::TControlBar(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
}

void TControlBar::AddBand(QWidget* band, int left, int width)
{
    band->setParent(this);
    // Before the bar is taller than 2 * BandTop, the band gets a height of 30.
    band->setGeometry(left, BandTop, width, height() - 2 * BandTop > 0 ? height() - 2 * BandTop : 30);
    m_bands.append(band);
    band->show();
}

int TControlBar::clampedLeft(const QWidget* band, int left, int reach) const
{
    // With GrabWidth 11, reach 500 and a band 200 wide, left stays in [11, 300]. When the band is
    // wider than reach, the qMax keeps the range non-empty and the result is 11.
    return qBound(GrabWidth, left, qMax(GrabWidth, reach - band->width()));
}

void TControlBar::SetBandLeft(int index, int left)
{
    QWidget* band = m_bands.at(index);
    // Any position lands where a drag could put the band once the bar is as wide as it can
    // grow: the window maximized on the widest screen.
    int reach = width();
    for (const QScreen* screen : QGuiApplication::screens())
        reach = qMax(reach, screen->geometry().width());
    band->move(clampedLeft(band, left, reach), band->y());
    update();
}

int TControlBar::bandAtGrip(const QPoint& pos) const
{
    for (int i = 0; i < m_bands.size(); ++i) {
        const QWidget* b = m_bands.at(i);
        // The first visible band whose grip strip, over the band's height, holds the point wins.
        if (b->isVisible() && pos.x() >= b->x() - GrabWidth && pos.x() < b->x() && pos.y() >= b->y()
            && pos.y() < b->y() + b->height())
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
    // The offset keeps the grabbed point under the cursor, so the band does not jump on the first
    // move.
    m_dragBand = event->button() == Qt::LeftButton ? bandAtGrip(event->position().toPoint()) : -1;
    if (m_dragBand >= 0)
        m_dragOffset = int(event->position().x()) - m_bands.at(m_dragBand)->x();
}

void TControlBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragBand < 0)
        return;
    QWidget* band = m_bands.at(m_dragBand);
    // Clamping to the current width first keeps a dragged band on the visible bar; SetBandLeft's
    // wider reach then changes nothing.
    SetBandLeft(m_dragBand, clampedLeft(band, int(event->position().x()) - m_dragOffset, width()));
}

void TControlBar::mouseReleaseEvent(QMouseEvent*)
{
    m_dragBand = -1;
}
