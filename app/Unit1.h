// SPDX-License-Identifier: MIT
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "Menus.h"
#include "NoticeBar.h"
#include "RichEdit.h"
#include "StatusBar.h"
#include "TextFile.h"
#include "Timer.h"
#include "ToolBar.h"

#include <vector>

class DocumentNotices;
class WindowRecoveryCopies;

// The main window: the editing area that holds the one document, its menu
// bar, toolbar and status bar, and every command's handler.
class TForm1 : public TForm
{
    Q_OBJECT
    Q_CLASSINFO("Description", ":/resources/Unit1.dfm")

    Q_PROPERTY(TToolBar *ToolBar1 MEMBER ToolBar1)
    Q_PROPERTY(TToolButton *ToolButton1 MEMBER ToolButton1)
    Q_PROPERTY(TToolButton *ToolButton2 MEMBER ToolButton2)
    Q_PROPERTY(TToolButton *ToolButton3 MEMBER ToolButton3)
    Q_PROPERTY(TToolButton *ToolButton4 MEMBER ToolButton4)
    Q_PROPERTY(TToolButton *ToolButton5 MEMBER ToolButton5)
    Q_PROPERTY(TToolButton *ToolButton17 MEMBER ToolButton17)
    Q_PROPERTY(TToolButton *ToolButton6 MEMBER ToolButton6)
    Q_PROPERTY(TToolButton *ToolButton7 MEMBER ToolButton7)
    Q_PROPERTY(TToolButton *ToolButton8 MEMBER ToolButton8)
    Q_PROPERTY(TToolButton *ToolButton9 MEMBER ToolButton9)
    Q_PROPERTY(TToolButton *ToolButton10 MEMBER ToolButton10)
    Q_PROPERTY(TToolButton *ToolButton11 MEMBER ToolButton11)
    Q_PROPERTY(TToolButton *ToolButton12 MEMBER ToolButton12)
    Q_PROPERTY(TToolButton *ToolButton19 MEMBER ToolButton19)
    Q_PROPERTY(TToolButton *ToolButton20 MEMBER ToolButton20)
    Q_PROPERTY(TToolButton *ToolButton18 MEMBER ToolButton18)
    Q_PROPERTY(TToolButton *ToolButton13 MEMBER ToolButton13)
    Q_PROPERTY(TToolButton *ToolButton14 MEMBER ToolButton14)
    Q_PROPERTY(TToolButton *ToolButton16 MEMBER ToolButton16)
    Q_PROPERTY(TToolButton *ToolButton15 MEMBER ToolButton15)
    Q_PROPERTY(TNoticeBar *NoticeBar MEMBER NoticeBar)
    Q_PROPERTY(TRichEdit *RichEdit MEMBER RichEdit)
    Q_PROPERTY(TStatusBar *StatusBar MEMBER StatusBar)
    Q_PROPERTY(TMainMenu *MainMenu1 MEMBER MainMenu1)
    Q_PROPERTY(TMenuItem *N1 MEMBER N1)
    Q_PROPERTY(TMenuItem *O1 MEMBER O1)
    Q_PROPERTY(TMenuItem *N2 MEMBER N2)
    Q_PROPERTY(TMenuItem *S1 MEMBER S1)
    Q_PROPERTY(TMenuItem *A1 MEMBER A1)
    Q_PROPERTY(TMenuItem *tuichgu1 MEMBER tuichgu1)
    Q_PROPERTY(TMenuItem *N3 MEMBER N3)
    Q_PROPERTY(TMenuItem *T1 MEMBER T1)
    Q_PROPERTY(TMenuItem *C1 MEMBER C1)
    Q_PROPERTY(TMenuItem *P1 MEMBER P1)
    Q_PROPERTY(TMenuItem *L1 MEMBER L1)
    Q_PROPERTY(TMenuItem *G1 MEMBER G1)
    Q_PROPERTY(TMenuItem *A2 MEMBER A2)
    Q_PROPERTY(TMenuItem *O2 MEMBER O2)
    Q_PROPERTY(TMenuItem *F1 MEMBER F1)
    Q_PROPERTY(TMenuItem *T2 MEMBER T2)
    Q_PROPERTY(TMenuItem *B1 MEMBER B1)
    Q_PROPERTY(TMenuItem *S2 MEMBER S2)
    Q_PROPERTY(TMenuItem *C2 MEMBER C2)
    Q_PROPERTY(TMenuItem *H1 MEMBER H1)
    Q_PROPERTY(TMenuItem *VorelE1 MEMBER VorelE1)
    Q_PROPERTY(TMenuItem *penlarkG1 MEMBER penlarkG1)
    Q_PROPERTY(TImageList *ImageList1 MEMBER ImageList1)
    Q_PROPERTY(TOpenDialog *OpenDialog1 MEMBER OpenDialog1)
    Q_PROPERTY(TSaveDialog *SaveDialog1 MEMBER SaveDialog1)
    Q_PROPERTY(TFontDialog *FontDialog MEMBER FontDialog)
    Q_PROPERTY(TColorDialog *ColorDialog1 MEMBER ColorDialog1)
    Q_PROPERTY(TFindDialog *FindDialog MEMBER FindDialog)
    Q_PROPERTY(TReplaceDialog *ReplaceDialog MEMBER ReplaceDialog)
    Q_PROPERTY(TTimer *Timer1 MEMBER Timer1)

public:
    TToolBar *ToolBar1 = nullptr;
    TToolButton *ToolButton1 = nullptr;
    TToolButton *ToolButton2 = nullptr;
    TToolButton *ToolButton3 = nullptr;
    TToolButton *ToolButton4 = nullptr;
    TToolButton *ToolButton5 = nullptr;
    TToolButton *ToolButton17 = nullptr;
    TToolButton *ToolButton6 = nullptr;
    TToolButton *ToolButton7 = nullptr;
    TToolButton *ToolButton8 = nullptr;
    TToolButton *ToolButton9 = nullptr;
    TToolButton *ToolButton10 = nullptr;
    TToolButton *ToolButton11 = nullptr;
    TToolButton *ToolButton12 = nullptr;
    TToolButton *ToolButton19 = nullptr;
    TToolButton *ToolButton20 = nullptr;
    TToolButton *ToolButton18 = nullptr;
    TToolButton *ToolButton13 = nullptr;
    TToolButton *ToolButton14 = nullptr;
    TToolButton *ToolButton16 = nullptr;
    TToolButton *ToolButton15 = nullptr;
    TNoticeBar *NoticeBar = nullptr;
    TRichEdit *RichEdit = nullptr;
    TStatusBar *StatusBar = nullptr;
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *N1 = nullptr;
    TMenuItem *O1 = nullptr;
    TMenuItem *N2 = nullptr;
    TMenuItem *S1 = nullptr;
    TMenuItem *A1 = nullptr;
    TMenuItem *tuichgu1 = nullptr;
    TMenuItem *N3 = nullptr;
    TMenuItem *T1 = nullptr;
    TMenuItem *C1 = nullptr;
    TMenuItem *P1 = nullptr;
    TMenuItem *L1 = nullptr;
    TMenuItem *G1 = nullptr;
    TMenuItem *A2 = nullptr;
    TMenuItem *O2 = nullptr;
    TMenuItem *F1 = nullptr;
    TMenuItem *T2 = nullptr;
    TMenuItem *B1 = nullptr;
    TMenuItem *S2 = nullptr;
    TMenuItem *C2 = nullptr;
    TMenuItem *H1 = nullptr;
    TMenuItem *VorelE1 = nullptr;
    TMenuItem *penlarkG1 = nullptr;
    TImageList *ImageList1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TSaveDialog *SaveDialog1 = nullptr;
    TFontDialog *FontDialog = nullptr;
    TColorDialog *ColorDialog1 = nullptr;
    TFindDialog *FindDialog = nullptr;
    TReplaceDialog *ReplaceDialog = nullptr;
    TTimer *Timer1 = nullptr;

    // Opens a file named from outside the Open dialog (dropped on the editing
    // area, or on the command line) as Open opens the file chosen in it.
    void OpenNamedFile(const QString &FileName);
    // Offers, in the notice bar, the unsaved texts that Penlarks no longer
    // running left; after the window's usual start.
    void OfferRecovery();

    void Loaded() override;

public slots:
    void N2Click(QObject *Sender);
    void O1Click(QObject *Sender);
    void RichEditDropFile(QObject *Sender, const QString &FileName);
    void S1Click(QObject *Sender);
    void tuichgu1Click(QObject *Sender);
    void T1Click(QObject *Sender);
    void C1Click(QObject *Sender);
    void P1Click(QObject *Sender);
    void ToolButton10Click(QObject *Sender);
    void A2Click(QObject *Sender);
    void L1Click(QObject *Sender);
    void G1Click(QObject *Sender);
    void FindDialogFind(QObject *Sender);
    void ReplaceDialogFind(QObject *Sender);
    void ReplaceDialogReplace(QObject *Sender);
    void F1Click(QObject *Sender);
    void T2Click(QObject *Sender);
    void B1Click(QObject *Sender);
    void S2Click(QObject *Sender);
    void C2Click(QObject *Sender);
    void penlarkG1Click(QObject *Sender);
    void VorelE1Click(QObject *Sender);
    void Timer1Timer(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Puts a recovered text into the editing area, after any text there,
    // the caption as after New.
    void restoreRecovered(const std::vector<std::string> &lines);
    // The operation panel, which names the last command.
    void setOperation(const QString &text);
    // Adds the file's lines after the text already there, and names the
    // window after it.
    void openFile(const QString &fileName);
    // The document as GBK bytes, every line followed by CR LF.
    std::string documentBytes() const;
    // Find Next from just after the selection; `notFound` when nothing is left.
    void findNext(const QString &findText, const QString &notFound);
    // Focuses the editing area and selects a match, scrolled into view.
    void select(int start, int length);
    // Moves the editing area's font size by whole points.
    void stepFontSize(int step);
    // Whether an Open read this file only in part, so that saving over it
    // would lose the lines the document never got.
    bool readInPart(const FileIdentity &identity) const;
    void forgetReadInPart(const FileIdentity &identity);

    // The files that an Open since the last New stopped reading before their
    // end (at the limit, or at a read error), less those read whole or saved
    // over since.
    std::vector<FileIdentity> m_readInPart;
    // Copies of the unsaved text, against a crash or a close.
    WindowRecoveryCopies *m_recovery = nullptr;
    // What the notice bar says of the document (an encoding, the limit).
    DocumentNotices *m_notices = nullptr;
};

extern TForm1 *Form1;
