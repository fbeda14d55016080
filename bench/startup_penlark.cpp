// SPDX-License-Identifier: MIT
// Penlark's start-up exactly as app/Project1.cpp runs it, with the first-paint
// probe watching the main window.
#include "Application.h"
#include "FormReader.h"
#include "Unit1.h"
#include "Unit2.h"
#include "probe.h"

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    std::signal(SIGXFSZ, SIG_IGN);

    TApplication application(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    } catch (const Exception &e) {
        std::fprintf(stderr, "bench_startup_penlark: %s\n", qPrintable(e.Message()));
        return 1;
    }
    new FirstPaintProbe(Application->MainForm());
    return Application->Run();
}
