#pragma once
// The class library's progress bar: a maximum and a position kept in that range, drawn
// empty while the maximum is 0 (Qt would show a busy bar) and without a percentage text.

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
        SetPosition(m_position);
    }
    // Repaints at once when the bar shows the change.
    void SetPosition(int position)
    {
        m_position = qBound(0, position, m_max);
        setValue(m_position);
    }

private:
    int m_max = 0;
    int m_position = 0;
};
