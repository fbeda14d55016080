// SPDX-License-Identifier: MIT
#pragma once

#include "Application.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QTest>

// Starts the program as its entry does (the application, the main window from
// its description, the hidden About window) and runs the test class on it.
#define PENLARK_WINDOW_TEST_MAIN(TestClass) \
    int main(int argc, char *argv[]) \
    { \
        TApplication application(argc, argv); \
        CreateForms(); \
        Form1->show(); \
        TestClass test; \
        return QTest::qExec(&test, argc, argv); \
    }
