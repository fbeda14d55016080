// SPDX-License-Identifier: MIT
#pragma once

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QTest>

#include <cstdio>

namespace bench {

// Starts the program's windows as its entry does and waits until the main
// window is on screen; false, with a word on stderr, when it never is.
inline bool showPenlark(const char *bench)
{
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->show();
    if (QTest::qWaitForWindowExposed(Form1))
        return true;
    std::fprintf(stderr, "%s: the main window was not shown\n", bench);
    return false;
}

} // namespace bench
