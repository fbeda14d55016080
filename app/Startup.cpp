// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

void CreateForms()
{
    // The desktop entry's name, by which docks on Wayland match the windows
    // to the menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(PENLARK_APP_ID));
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
}

QStringList ReadCommandLine()
{
    QCoreApplication::setApplicationVersion(QStringLiteral(PENLARK_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Write and edit plain Chinese text in the GBK encoding."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"FILE"_s,
                                 u"A text file to open, as Open opens it; several open one "
                                 u"after another, their lines added in turn."_s,
                                 u"[FILE...]"_s);
    parser.process(*QCoreApplication::instance());
    QStringList files;
    for (const QString &argument : parser.positionalArguments())
        files.append(QFileInfo(argument).absoluteFilePath());
    return files;
}

void OpenFiles(const QStringList &fileNames)
{
    for (const QString &fileName : fileNames)
        Application->Dispatch([&] { Form1->OpenNamedFile(fileName); });
}
