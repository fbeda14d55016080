// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "SysUtils.h"

// A window description: a tree of objects, each with a name, a class and
// properties, in this grammar:
//
//   object  := "object" Name ":" Class { property } { object } "end"
//   property:= Name { "." Name } "=" value
//   value   := integer | string | identifier | "[" [identifier { "," identifier }] "]"
//            | "(" { string } ")" | "<" { "item" { property } "end" } ">"
//   integer := ["-"] digits | "$" hexdigits
//   string  := { "'" characters "'" | "#" digits }   (quotes doubled inside; #13 is U+000D)
//
// Comments run from "//" to the end of the line.

struct DfmProperty;

struct DfmValue
{
    enum Kind { Integer, String, Identifier, Set, StringList, Collection };
    Kind kind = Integer;
    qint64 integer = 0;
    QString string;                  // String, Identifier
    QStringList list;                // Set, StringList
    QList<QList<DfmProperty>> items; // Collection
};

struct DfmProperty
{
    QByteArray name; // "Font.Height" for a nested property
    DfmValue value;
    int line = 0;
};

struct DfmObject
{
    QString name;
    QByteArray className;
    QList<DfmProperty> properties;
    QList<DfmObject> children;
    int line = 0;
};

// A fault in a description, named by its file and line.
class EDescriptionError : public Exception
{
public:
    EDescriptionError(const QString &fileName, int line, const QString &what);
};

// Parses a whole description; throws EDescriptionError on the first fault.
DfmObject parseDescription(const QString &fileName, const QByteArray &text);
