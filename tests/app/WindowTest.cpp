// SPDX-License-Identifier: MIT
#include "WindowTest.h"

#include "Application.h"
#include "DialogSettings.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

WindowTest::WindowTest()
{
    QDesktopServices::setUrlHandler(u"mailto"_s, &m_mail, "open");
}

WindowTest::~WindowTest()
{
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    // Before the folder the settings are written to goes.
    dialogsettings::waitForWrites();
}

void WindowTest::init()
{
    // As the program has it: QtTest's crash handler takes the signal over.
    std::signal(SIGPIPE, SIG_IGN);

    // Closed, moved, resized or with a dialog still open: the last function's
    // windows go whole, the About window first as when the program ends.
    delete Form2;
    delete Form1;
    Form2 = nullptr;
    Form1 = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QGuiApplication::clipboard()->clear();
    // Qt's file dialog keeps its history and places there; the last
    // function's dialogs finish writing theirs first.
    dialogsettings::waitForWrites();
    m_settings = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settings->isValid());
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_settings->path());
    // Copies of unsaved text and notes of saves go there too.
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_settings->path() + u"/state"_s));
    m_mail.urls.clear();
    // Set again for each function, as one may take it away.
    QDesktopServices::setUrlHandler(u"mailto"_s, &m_mail, "open");

    // As CreateForms() makes them, without setting the application up again.
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    prepare();
}

void WindowTest::restart()
{
    delete Form2;
    delete Form1;
    Form2 = nullptr;
    Form1 = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}
