// SPDX-License-Identifier: MIT
#include "Unit2.h"

using namespace Qt::StringLiterals;

TForm2 *Form2 = nullptr;

void TForm2::FormCreate(QObject *)
{
    Label1->SetCaption(u"感谢您的使用这是\r\r我的第一个自做小\r\r软件如果您在使用\r\r"
                       u"过程中发现有什么\r\r问题，请与我联系\r\r本人将感激不尽。\r\r"_s);
    // The contact line shows the address Contact writes to.
    Label4->SetCaption(u"E-mail: "_s + QStringLiteral(PENLARK_AUTHOR_EMAIL));
}

// The text moves up a pixel a tick and starts again from the panel's bottom
// edge once its top has passed minus its width less 15 pixels.
void TForm2::Timer1Timer(QObject *)
{
    Label1->move(Label1->x(), Label1->y() - 1);
    if (Label1->y() < -Label1->width() - 15)
        Label1->move(Label1->x(), Panel1->height());
}
