// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes the "mailto:" URLs the program asks the desktop to open, so that a
// test launches no mail program (QDesktopServices::setUrlHandler).
class MailCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};
