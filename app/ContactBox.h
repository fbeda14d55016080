// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// Shown by Contact where the desktop starts no mail program: the author's
// address, to select or copy with a button, for the user's own mail.
class ContactBox : public QDialog
{
    Q_OBJECT

public:
    ContactBox(const QString &address, QWidget *owner);

private:
    QLineEdit *m_address;
    QPushButton *m_copy;
};
