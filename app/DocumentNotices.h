// SPDX-License-Identifier: MIT
#pragma once

#include "encoding_check.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QWidget;
class TNoticeBar;
class TRichEdit;

// What the notice bar says about the document: that a file Open read as GBK
// looks like UTF-8 or UTF-16, with the offer to read it again so; and, the
// first time in a document, that the editing area refused text at its limit.
//
// The offer stays while the lines Open added are in the document, however
// the text around them changes; it goes with New, the next Open, or once
// every one of those lines is deleted. Read again, they are replaced in one
// undo step: Undo brings them back with the offer, Redo takes both away.
// Lines edited since Open are not replaced at the first press: the bar says
// first that the edits in them will be replaced, and a second press on the
// same button does it.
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
    // Where in the document a run of text is: [start, end).
    struct Span
    {
        int start = 0;
        int end = 0;
    };

    void documentChanged(int position, int removed, int added);
    void textRefused(int leftOut, bool pasted);
    void forgetOffer();
    // Shows the offer if it applies and is not shown; withdraws it if it does not.
    void updateOffer();
    void showOffer();
    // Whether the lines Open added are as Open added them; where they are if so.
    bool linesUnchanged();
    void readAgainAsked();
    // Reads the file again in m_kind, in place of the lines Open added.
    void readAgain();

    QWidget *m_owner;
    TNoticeBar *m_bar;
    TRichEdit *m_edit;
    QString m_fileName;
    encoding::Kind m_kind = encoding::Kind::Gbk;
    bool m_offered = false;  // a file Open read may be read again
    bool m_declined = false; // the user closed the offer
    bool m_replacing = false;
    Span m_lines;         // Open's lines, and any edits that reach into them
    QString m_openedText; // Open's lines as Open added them, each with its break
    // The undo steps just after the read again, while it is in or may be redone.
    std::optional<int> m_readAgainAt;
    bool m_limitTold = false;
};

// What the notice says of a file that looks like `kind`, and its button's text.
QString encodingNoticeText(encoding::Kind kind);
QString readAgainText(encoding::Kind kind);
// What it says when the lines to be replaced were edited, and its buttons' texts.
QString editedNoticeText(encoding::Kind kind);
QString replaceEditsText(encoding::Kind kind);
// What it says the first time the limit refuses text.
QString limitNoticeText(int limit, int leftOut, bool pasted);
