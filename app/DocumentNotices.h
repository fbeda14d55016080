// SPDX-License-Identifier: MIT
#pragma once

#include "encoding_check.h"

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class QWidget;
class TNoticeBar;
class TRichEdit;

// What the notice bar says about the document: that a file Open read as GBK
// looks like UTF-8 or UTF-16, with the offer to read it again so; and, the
// first time in a document, that the editing area refused text at its limit.
class DocumentNotices : public QObject
{
    Q_OBJECT

public:
    DocumentNotices(QWidget *owner, TNoticeBar *bar, TRichEdit *edit);

    // New: a new document, whose first refusal at the limit is told again.
    void NewDocument();
    // Open is about to read a file: the notice about the last one goes.
    void OpenStarting();
    // Open read the whole of `fileName` as `lines`, added from the
    // document's line `firstLine` on.
    void FileOpened(const QString &fileName, int firstLine, const std::vector<std::string> &lines);

    // The kinds of notice, as the bar names them.
    static QString encodingKind() { return QStringLiteral("encoding"); }
    static QString limitKind() { return QStringLiteral("limit"); }

private:
    void documentChanged(int removed, int added);
    void textRefused(int leftOut, bool pasted);
    // Reads the file again in m_kind, in place of the lines Open added.
    void readAgain();

    QWidget *m_owner;
    TNoticeBar *m_bar;
    TRichEdit *m_edit;
    QString m_fileName;
    int m_firstLine = 0;
    encoding::Kind m_kind = encoding::Kind::Gbk;
    bool m_limitTold = false;
};

// What the notice says of a file that looks like `kind`, and its button's text.
QString encodingNoticeText(encoding::Kind kind);
QString readAgainText(encoding::Kind kind);
// What it says the first time the limit refuses text.
QString limitNoticeText(int limit, int leftOut, bool pasted);
