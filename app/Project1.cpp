// SPDX-License-Identifier: MIT
// The entry: the application, the main window, the hidden About window, and
// the event loop until the main window closes. Files named on the command
// line open once the main window is shown; then what saves cut off in an
// earlier run left is finished, or offered in the notice bar.
#include "Application.h"
#include "CutOffSaves.h"
#include "FormReader.h"
#include "Startup.h"
#include "Unit1.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    const QStringList files = ReadCommandLine(argc, argv);
    try {
        CreateForms();
    } catch (const Exception &e) {
        std::fprintf(stderr, "penlark: %s\n", qPrintable(e.Message()));
        QMessageBox::critical(nullptr, Application->Title(), e.Message());
        return 1;
    }
    // After the window's usual start: the texts unsaved when Penlark last
    // ended, then the files named.
    QTimer::singleShot(0, Form1, [] { Form1->OfferRecovery(); });
    if (!files.isEmpty())
        QTimer::singleShot(0, Form1, [files] { OpenFiles(files); });
    QTimer::singleShot(0, Form1, [] { OfferCutOffSaves(Form1->NoticeBar); });
    return Application->Run();
}
