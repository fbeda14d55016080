// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names as the system keeps them, bytes, held in a QString without
// losing one. Valid UTF-8 decodes as it is; every other byte becomes the
// lone surrogate U+DC80 + byte, as Python's "surrogateescape" does, and
// turns back into that byte. Qt's own conversion would make such bytes
// U+FFFD and then name another file.
namespace filenames {

// The name for the system's bytes: toBytes(fromBytes(b)) == b for every b.
QString fromBytes(QByteArrayView bytes);
// The bytes a name stands for. A lone surrogate outside U+DC80-U+DCFF, which
// no byte stands for, is written as U+FFFD.
QByteArray toBytes(QStringView name);

// A program argument as the system gave it, kept byte for byte.
inline QString fromArgument(const char *argument)
{
    return fromBytes(QByteArrayView(argument));
}

// Whether a name holds bytes that are not valid UTF-8.
bool hasForeignBytes(QStringView name);

// How one part of a path reads to a person.
enum class Spelling {
    Utf8,    // valid UTF-8: shown as it is
    Gbk,     // not UTF-8 but valid GBK: shown decoded from GBK
    Escaped, // neither: the bytes that are not UTF-8 shown as \xNN
};

struct Display
{
    QString text;
    Spelling spelling = Spelling::Utf8;
};

// One path component (no '/') as it reads.
Display displayComponent(QStringView name);
// A whole path, each component as displayComponent() shows it.
QString displayPath(QStringView path);

// The GBK bytes of `text` when every character of it is ASCII or a two-byte
// GBK code (no user-defined area); empty otherwise.
QByteArray strictGbk(QStringView text);

// The file a name the user typed stands for. Typed names are UTF-8, the
// system's convention; where a component so written does not exist in its
// folder but its GBK spelling does, the GBK one is taken. A name that
// exists as typed, or one whose parts cannot be found either way, comes back
// as it was typed.
QString resolveTyped(const QString &path);

} // namespace filenames
