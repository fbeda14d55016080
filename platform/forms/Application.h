// SPDX-License-Identifier: MIT
#pragma once

#include "CaretRest.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class TForm;

// The buttons, icon and default button of Application->MessageBox, by their
// Windows names, and the answers it returns.
enum MessageBoxFlag : unsigned {
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONWARNING = 0x0030,
    MB_DEFBUTTON2 = 0x0100,
};
enum MessageBoxAnswer : int {
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
};

// The application object: the title, the forms it owns, the event loop and
// the general error handler.
class TApplication : public QObject
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // Loads the translations of Qt's own dialogs, and names the installed
    // fonts that draw the faces the descriptions ask for.
    void Initialize();

    // Creates a form from its description; the first form created becomes the
    // main form, whose closing ends the program. A form deleted before the
    // application lets go of it, and of the main form's role, so that a
    // window made anew (as the tests make one for each case) takes it up.
    template<class T> void CreateForm(T *&reference)
    {
        auto *form = new T;
        reference = form;
        adopt(form);
    }

    // Shows the main form and runs the event loop until it closes.
    int Run();
    void Terminate();

    QString Title() const { return m_title; }
    TForm *MainForm() const;

    // Runs a handler: an error that escapes it is shown by HandleException,
    // and never crosses the event loop.
    void Dispatch(const std::function<void()> &handler);
    void HandleException(std::exception_ptr error);

    // A modal box with the buttons `Flags` name; returns the one pressed.
    // With MB_YESNO, closing the box or pressing Escape answers No.
    int MessageBox(const QString &Text, const QString &Caption, unsigned Flags);

    // The window the program's boxes belong to, which the window manager
    // keeps them above: a shown form that stays on top, which would cover a
    // box of any other window; else the active window; else the main form.
    QWidget *BoxOwner() const;

private:
    void adopt(TForm *form);

    QApplication m_app;
    CaretRest m_caretRest;
    QString m_title;
    QPointer<TForm> m_mainForm;
    QList<QPointer<TForm>> m_forms;
};

extern TApplication *Application;

// The modal box of ShowMessage, MessageBox and the general error handler:
// the message as plain text and its buttons, one OK unless told, over the
// application's BoxOwner(). A CR in the message is shown as a line break;
// Message() is the message as the program gave it.
class TMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    TMessageBox(QMessageBox::Icon icon, const QString &title, const QString &message,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    QString Message() const { return m_message; }

private:
    QString m_message;
};

// Shows a message in a modal box titled with the application title, with one
// OK button, and returns when the user has dismissed it. A CR in the message
// is shown as a line break.
void ShowMessage(const QString &message);
