// SPDX-License-Identifier: MIT
#pragma once

class QObject;
class QAccessibleInterface;
class QString;

// The editing area as assistive tools see it: an editable text of several
// lines, whose characters are where they are drawn.
//
// Qt's own accessible text for a QPlainTextEdit places a character at its
// line's position inside its paragraph's layout plus the layout's position;
// a plain-text layout leaves every layout at the origin and keeps the
// paragraphs' places itself, so every line was reported at the first line's
// height, and scrolled by the scroll bar's value, which counts lines there,
// as if it counted pixels. This one asks the editing area where it draws.
QAccessibleInterface *richEditAccessible(const QString &className, QObject *object);
