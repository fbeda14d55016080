// SPDX-License-Identifier: MIT
#pragma once

#include "Application.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QTest>

#include <cstdio>

namespace bench {

// Starts the program's windows as its entry does and waits until the main
// window is on screen; false, with a word on stderr, when it never is.
inline bool showPenlark(const char *bench)
{
    CreateForms();
    Form1->show();
    if (QTest::qWaitForWindowExposed(Form1))
        return true;
    std::fprintf(stderr, "%s: the main window was not shown\n", bench);
    return false;
}

// Makes the main window the active one, so that keys go where a user's would;
// says so on stderr when the window manager does not follow.
inline void activatePenlark(const char *bench)
{
    Form1->activateWindow();
    if (!QTest::qWaitForWindowActive(Form1, 2000))
        std::fprintf(stderr, "%s: the main window is not active; keys go to it all the same\n",
                     bench);
}

} // namespace bench
