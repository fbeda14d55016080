// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "Application.h"
#include "FileNames.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <filesystem>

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

QStringList ReadCommandLine(int argc, char *argv[])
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
    // The arguments byte for byte, not as QCoreApplication::arguments() decodes
    // them: a name that is not UTF-8 (GBK, from an old archive) still names
    // its file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(filenames::fromArgument(argv[i]));
    parser.process(arguments);
    std::error_code error;
    const QString here = filenames::fromBytes(std::filesystem::current_path(error).native());
    QStringList files;
    for (const QString &argument : parser.positionalArguments())
        files.append(
                QDir::cleanPath(argument.startsWith(u'/') ? argument : here + u'/' + argument));
    return files;
}

void OpenFiles(const QStringList &fileNames)
{
    for (const QString &fileName : fileNames)
        Application->Dispatch([&] { Form1->OpenNamedFile(fileName); });
}
