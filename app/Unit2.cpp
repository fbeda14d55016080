// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TForm2 *Form2 = nullptr;

void TForm2::FormCreate(QObject *)
{
    Label1->SetCaption(u"感谢您的使用这是\r\r我的第一个自做小\r\r软件如果您在使用\r\r"
                       u"过程中发现有什么\r\r问题，请与我联系\r\r本人将感激不尽。\r\r"_s);
    // The Kai font's wide Latin letters can carry the version line a few
    // pixels into the panel's left margin, where the thanks text never runs;
    // the line stays above the panel there.
    Label3->raise();
    // The contact line shows the address Contact writes to.
    Label4->SetCaption(QStringLiteral(PENLARK_AUTHOR_EMAIL));
    hiddenTicks();
}

// Hidden, the thanks text moves on all the same, but nobody sees it move: a
// second's ticks come together, so that an idle program wakes once a second
// for them, not ten times. Shown, the ticks come one at a time again, the
// text where it would have been.
void TForm2::hiddenTicks()
{
    Timer1->SetTicksPerWake(isVisible() ? 1 : 10);
}

void TForm2::hideEvent(QHideEvent *event)
{
    TForm::hideEvent(event);
    hiddenTicks();
}

// The Kai fonts draw taller lines than the face the thanks text was sized
// for, which puts its last line below the label's described height. The label
// takes the height its lines need, so that the scroll shows all of them; its
// width, which the scroll counts with, stays. Measuring reads the font files,
// so it waits until the window is shown.
void TForm2::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    hiddenTicks();
    Label1->resize(
            Label1->width(),
            std::max(Label1->height(), Label1->fontMetrics().size(0, Label1->text()).height()));
}

// The text moves up a pixel a tick and starts again from the panel's bottom
// edge once its top is above -(its width + 15): the width, not the height,
// sets where it jumps, so the text leaves the panel before it has passed.
void TForm2::Timer1Timer(QObject *)
{
    Label1->move(Label1->x(), Label1->y() - 1);
    if (Label1->y() < -Label1->width() - 15)
        Label1->move(Label1->x(), Panel1->height());
}
