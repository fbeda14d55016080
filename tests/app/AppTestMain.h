// SPDX-License-Identifier: MIT
#pragma once

#include "Application.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WindowTest.h"

#include <QTest>

#include <type_traits>

// Starts the program as its entry does (the application, the main window from
// its description, the hidden About window) and runs the suite on it; every
// test function then gets windows of its own (WindowTest).
template<class Suite> int runWindowSuite(int &argc, char **argv)
{
    static_assert(std::is_base_of_v<WindowTest, Suite>, "a window suite is a WindowTest");
    static_assert(std::is_same_v<decltype(&Suite::init), decltype(&WindowTest::init)>,
                  "a window suite sets its functions up in prepare(): an init() of its own "
                  "would leave them the last function's windows");
    TApplication application(argc, argv);
    CreateForms();
    Form1->show();
    Suite suite;
    return QTest::qExec(&suite, argc, argv);
}

#define PENLARK_WINDOW_TEST_MAIN(Suite) \
    int main(int argc, char *argv[]) \
    { \
        return runWindowSuite<Suite>(argc, argv); \
    }
