// SPDX-License-Identifier: MIT
#pragma once

#include "Controls.h"
#include "Forms.h"
#include "Timer.h"

// The About window: the program's name and version, the credits, and a
// thanks text that scrolls upward without end, also while hidden.
class TForm2 : public TForm
{
    Q_OBJECT
    Q_CLASSINFO("Description", ":/resources/Unit2.dfm")

    Q_PROPERTY(TImage *Image1 MEMBER Image1)
    Q_PROPERTY(TLabel *Label2 MEMBER Label2)
    Q_PROPERTY(TLabel *Label3 MEMBER Label3)
    Q_PROPERTY(TLabel *Label5 MEMBER Label5)
    Q_PROPERTY(TLabel *Label6 MEMBER Label6)
    Q_PROPERTY(TLabel *Label7 MEMBER Label7)
    Q_PROPERTY(TLabel *Label4 MEMBER Label4)
    Q_PROPERTY(TPanel *Panel1 MEMBER Panel1)
    Q_PROPERTY(TLabel *Label1 MEMBER Label1)
    Q_PROPERTY(TTimer *Timer1 MEMBER Timer1)

public:
    TImage *Image1 = nullptr;
    TLabel *Label2 = nullptr;
    TLabel *Label3 = nullptr;
    TLabel *Label5 = nullptr;
    TLabel *Label6 = nullptr;
    TLabel *Label7 = nullptr;
    TLabel *Label4 = nullptr;
    TPanel *Panel1 = nullptr;
    TLabel *Label1 = nullptr;
    TTimer *Timer1 = nullptr;

public slots:
    void FormCreate(QObject *Sender);
    void Timer1Timer(QObject *Sender);

public:
    // Makes `ticks` ticks' worth of the scroll at once.
    void CatchUp(qint64 ticks);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

extern TForm2 *Form2;
