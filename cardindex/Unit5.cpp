#include "Unit5.h"

#include "Unit1.h"

namespace {
void compact(QToolButton* button, int width, int left)
{
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setGeometry(left, button->y(), width, button->height());
}
} // namespace

void CompactToolbar()
{
    TForm1* f = Form1;
    compact(f->SpeedButton3, 30, 76);
    compact(f->SpeedButton4, 30, 2);
    compact(f->SpeedButton5, 30, 2);
    compact(f->SpeedButton6, 30, 40);
    compact(f->SpeedButton10, 30, 2);
    compact(f->SpeedButton11, 30, 2);
    compact(f->SpeedButton12, 30, 40);
    f->SpeedButton12->setVisible(true);
    compact(f->SpeedButton14, 30, 113);
    // ">>" keeps its caption and width.
    f->SpeedButton13->move(145, f->SpeedButton13->y());
    for (auto [band, width] : {std::pair{f->Panel2, 75}, {f->Panel6, 110}, {f->Panel4, 165},
                               {f->Panel5, 35}, {f->Panel1, 35}})
        band->resize(width, band->height());
}
