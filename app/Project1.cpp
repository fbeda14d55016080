// SPDX-License-Identifier: MIT
// The entry: the application, the main window, the hidden About window, and
// the event loop until the main window closes.
#include "Application.h"
#include "FormReader.h"
#include "Startup.h"

#include <QMessageBox>

#include <cstdio>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    try {
        CreateForms();
    } catch (const Exception &e) {
        std::fprintf(stderr, "penlark: %s\n", qPrintable(e.Message()));
        QMessageBox::critical(nullptr, Application->Title(), e.Message());
        return 1;
    }
    return Application->Run();
}
