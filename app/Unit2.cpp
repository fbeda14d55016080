// SPDX-License-Identifier: MIT
#include "Unit2.h"

#include <QKeyEvent>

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
    // It can be selected and copied, for a user with no mail program.
    Label4->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Label4->setCursor(Qt::IBeamCursor);
    if (!isVisible())
        Timer1->Hold();
}

// Escape closes the window, as it closes any desktop window of its kind.
void TForm2::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}

// Hidden, the thanks text moves on all the same, but nobody sees it move:
// the program does not wake for it. Shown again, the text is where the
// ticks since would have taken it.
void TForm2::hideEvent(QHideEvent *event)
{
    TForm::hideEvent(event);
    Timer1->Hold();
}

// The text's path goes round: once its top is between the panel's bottom
// edge and where it jumps, every Panel1 height + width + 16 ticks bring it
// back. So catching up on any number of ticks makes at most one round.
void TForm2::CatchUp(qint64 ticks)
{
    const auto inRound = [this] {
        return Label1->y() <= Panel1->height() && Label1->y() >= -Label1->width() - 15;
    };
    for (; ticks > 0 && !inRound(); --ticks)
        Timer1Timer(Timer1);
    const qint64 round = Panel1->height() + Label1->width() + 16;
    for (ticks %= round; ticks > 0; --ticks)
        Timer1Timer(Timer1);
}

// The Kai fonts draw taller lines than the face the thanks text was sized
// for, which puts its last line below the label's described height. The label
// takes the height its lines need, so that the scroll shows all of them; its
// width, which the scroll counts with, stays. Measuring reads the font files,
// so it waits until the window is shown.
void TForm2::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    CatchUp(Timer1->Resume());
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
