// SPDX-License-Identifier: MIT
#pragma once

#include "MailCatcher.h"

#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// The base of the suites that drive the program's windows. QtTest calls
// init() before every test function, and before every row of its table; the
// function then meets the program as it starts: both windows made anew from
// their descriptions (the dialogs they own with them), the main one shown and
// active, the About window hidden, an empty clipboard, settings and a state
// folder ($XDG_STATE_HOME) of their own, and no mail program. What a function leaves behind, the
// next one never sees. The windows stay after the function, for the next table.
//
// A suite adds its own steps in prepare(); PENLARK_WINDOW_TEST_MAIN refuses an
// init() of its own, which would skip all of this.
class WindowTest : public QObject
{
    Q_OBJECT

public:
    WindowTest();
    ~WindowTest() override;

public slots:
    void init();

protected:
    // The suite's own set-up, on the fresh windows; a failed check in it
    // skips the function.
    virtual void prepare() { }
    // The "mailto:" URLs the program asked the desktop to open in this function.
    QList<QUrl> mails() const { return m_mail.urls; }
    // The windows as a new start makes them, on the same settings and state folder.
    static void restart();

private:
    MailCatcher m_mail;
    std::unique_ptr<QTemporaryDir> m_settings;
};
