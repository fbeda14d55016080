// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QObject>
#include <QString>

// The enumerations and value types that window descriptions name, under the
// names the descriptions use.
namespace Vcl {
Q_NAMESPACE

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
Q_ENUM_NS(TAlign)

enum TToolButtonStyle { tbsButton, tbsSeparator };
Q_ENUM_NS(TToolButtonStyle)

enum TFontStyle { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)

enum TFontCharset { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, GB2312_CHARSET = 134 };
Q_ENUM_NS(TFontCharset)

enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4 };
Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
Q_FLAG_NS(TBorderIcons)

enum TFormStyle { fsNormal, fsStayOnTop };
Q_ENUM_NS(TFormStyle)

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
Q_ENUM_NS(TScrollStyle)

enum TBevelCut { bvNone, bvLowered, bvRaised };
Q_ENUM_NS(TBevelCut)

// File dialog options; only the ones our dialogs use.
enum TOpenOption {
    ofHideReadOnly = 0x1,
    ofEnableSizing = 0x2,
    ofOverwritePrompt = 0x4,
    ofFileMustExist = 0x8
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_FLAG_NS(TOpenOptions)

// Find and replace dialog options.
enum TFindOption {
    frDown = 0x1,
    frMatchCase = 0x2,
    frWholeWord = 0x4,
    frHideUpDown = 0x8,
    frFindNext = 0x10,
    frReplace = 0x20,
    frReplaceAll = 0x40
};
Q_DECLARE_FLAGS(TFindOptions, TFindOption)
Q_FLAG_NS(TFindOptions)

enum TFontDialogOption { fdEffects = 0x1 };
Q_DECLARE_FLAGS(TFontDialogOptions, TFontDialogOption)
Q_FLAG_NS(TFontDialogOptions)

// A font as the descriptions give it: the character height in pixels
// (negative: without internal leading, as the descriptions always give it),
// colour and character set travel with the face.
struct TFont
{
    Q_GADGET
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int Height MEMBER Height)
    Q_PROPERTY(QColor Color MEMBER Color)
    Q_PROPERTY(Vcl::TFontCharset Charset MEMBER Charset)
    Q_PROPERTY(Vcl::TFontStyles Style MEMBER Style)

public:
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11;
    QColor Color = Qt::black;
    TFontCharset Charset = DEFAULT_CHARSET;
    TFontStyles Style;

    // The size in whole points at `ppi` pixels per inch, and setting it;
    // both round halves away from zero.
    int Size(int ppi) const;
    void SetSize(int size, int ppi);

    // A font at a size of zero or below is drawn at one pixel; its size is kept.
    QFont toQFont() const;
    bool operator==(const TFont &) const = default;
};

// The colour a description names: a fixed colour (clSilver) or a system
// colour (clWindow) at its classic light value. Returns an invalid colour for
// an unknown name.
QColor colorByName(QStringView name);

// The contrast ratio of two colours as the Web Content Accessibility
// Guidelines measure it, from 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);
// `text` where it can be read on `background` (4.5:1, the guidelines' level
// for body text), otherwise black or white, whichever contrasts more.
QColor readableOn(const QColor &background, const QColor &text);

} // namespace Vcl

Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TFontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TBorderIcons)
Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TOpenOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TFindOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TFontDialogOptions)
