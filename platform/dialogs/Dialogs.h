// SPDX-License-Identifier: MIT
#pragma once

#include "Vcl.h"

#include <QColor>
#include <QObject>
#include <QString>

// The file dialog of Open: Execute() shows it modally and returns true when
// the user confirms, with FileName then the full path. The filter is
// "name|pattern|name|pattern...".
class TOpenDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER m_fileName)
    Q_PROPERTY(QString Filter MEMBER m_filter)
    Q_PROPERTY(int FilterIndex MEMBER m_filterIndex)
    Q_PROPERTY(Vcl::TOpenOptions Options MEMBER m_options)

public:
    virtual bool Execute();

    QString FileName() const { return m_fileName; }
    QString Filter() const { return m_filter; }
    Vcl::TOpenOptions Options() const { return m_options; }

protected:
    bool execute(bool save);

    QString m_fileName;
    QString m_filter;
    int m_filterIndex = 1;
    Vcl::TOpenOptions m_options;
};

class TSaveDialog : public TOpenDialog
{
    Q_OBJECT

public:
    bool Execute() override;
};

// The font dialog with effects: face, style, size, underline, strike-out and
// colour. It keeps the font last confirmed in it.
class TFontDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Vcl::TFont Font MEMBER m_font)
    Q_PROPERTY(Vcl::TFontDialogOptions Options MEMBER m_options)

public:
    bool Execute();
    Vcl::TFont Font() const { return m_font; }

private:
    Vcl::TFont m_font;
    Vcl::TFontDialogOptions m_options;
};

// The colour dialog; it keeps the colour last confirmed in it.
class TColorDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor Color MEMBER m_color)

public:
    bool Execute();
    QColor Color() const { return m_color; }

private:
    QColor m_color = Qt::black;
};

class SearchDialog;

// The modeless Find dialog: it only collects the text and raises OnFind.
class TFindDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FindText READ FindText WRITE SetFindText)
    Q_PROPERTY(Vcl::TFindOptions Options MEMBER m_options)

public:
    ~TFindDialog() override;

    // Shows the dialog, or brings it forward when it is open already.
    void Execute();
    QString FindText() const;
    void SetFindText(const QString &text);
    Vcl::TFindOptions Options() const { return m_options; }
    SearchDialog *dialog() const { return m_dialog; }

signals:
    void OnFind(QObject *Sender);

protected:
    virtual bool isReplace() const { return false; }
    SearchDialog *ensureDialog();

    Vcl::TFindOptions m_options = Vcl::frDown;
    QString m_findText;
    SearchDialog *m_dialog = nullptr;
};

// The modeless Replace dialog: OnFind for Find Next, OnReplace for both
// Replace and Replace All.
class TReplaceDialog : public TFindDialog
{
    Q_OBJECT
    Q_PROPERTY(QString ReplaceText READ ReplaceText WRITE SetReplaceText)

public:
    QString ReplaceText() const;
    void SetReplaceText(const QString &text);

signals:
    void OnReplace(QObject *Sender);

protected:
    bool isReplace() const override { return true; }

private:
    QString m_replaceText;
};
