#pragma once
// The class library's progress bar: a maximum and a position kept in that range, drawn
// empty while the maximum is 0 (Qt would show a busy bar) and without a percentage text.

#include <QElapsedTimer>
#include <QProgressBar>

class TProgressBar : public QProgressBar {
public:
    explicit TProgressBar(QWidget* parent = nullptr) : QProgressBar(parent)
    {
        setTextVisible(false);
        setRange(0, 1);
        setValue(0);
    }
    int Max() const { return m_max; }
    int Position() const { return m_position; }
    void SetMax(int max)
    {
        m_max = qMax(0, max);
        setRange(0, qMax(1, m_max));
        moveTo(m_position);
    }
    // Repaints at once when the bar shows the change.
    void SetPosition(int position)
    {
        m_position = qBound(0, position, m_max);
        // Qt's setValue formats, notifies and measures the bar each time: a bar stepped once a
        // card moves only when a pixel of it changes, at most once a frame, and always onto
        // its ends.
        if (m_position == 0 || m_position == m_max
            || (filled(m_position) != filled(value()) && (!m_moved.isValid() || m_moved.hasExpired(kFrameMs))))
            moveTo(m_position);
    }

private:
    static constexpr int kFrameMs = 16;
    int filled(int position) const { return int(qint64(position) * width() / qMax(1, m_max)); }
    void moveTo(int position)
    {
        m_position = qBound(0, position, m_max);
        setValue(m_position);
        m_moved.start();
    }

    int m_max = 0;
    int m_position = 0;
    QElapsedTimer m_moved;
};
