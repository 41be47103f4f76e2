#pragma once
// The control bar: a toolbar whose bands the user drags along it by their grab handles.
// Each band is a panel placed at its left position; only the left positions are kept.

#include <QList>
#include <QWidget>

class TControlBar : public QWidget {
    Q_OBJECT
public:
    explicit TControlBar(QWidget* parent = nullptr);

    // Bands keep the order in which they are added.
    void AddBand(QWidget* band, int left, int width);
    const QList<QWidget*>& Bands() const { return m_bands; }
    int BandLeft(int index) const { return m_bands.at(index)->x(); }
    // Clamped like a drag, to what the bar can hold.
    void SetBandLeft(int index, int left);

    static constexpr int GrabWidth = 11;
    static constexpr int BandTop = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int bandAtGrip(const QPoint& pos) const;
    // The left that keeps band and its grab handle on a bar reach pixels wide.
    int clampedLeft(const QWidget* band, int left, int reach) const;
    QList<QWidget*> m_bands;
    int m_dragBand = -1;
    int m_dragOffset = 0;
};
