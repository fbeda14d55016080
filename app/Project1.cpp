// SPDX-License-Identifier: MIT
// The entry: the application, the main window, the hidden About window, and
// the event loop until the main window closes.
#include "Application.h"
#include "FormReader.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QMessageBox>

#include <cstdio>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    } catch (const Exception &e) {
        std::fprintf(stderr, "penlark: %s\n", qPrintable(e.Message()));
        QMessageBox::critical(nullptr, Application->Title(), e.Message());
        return 1;
    }
    return Application->Run();
}
