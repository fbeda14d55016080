// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

// A picture from the program's resources, as an icon and its own size in
// device-independent pixels. An SVG drawing is drawn afresh at each size and
// device pixel ratio it is asked for, so it stays sharp on a HiDPI screen;
// other images are scaled. A file that cannot be read throws an Exception.
struct TPicture
{
    QIcon icon;
    QSize size;

    static TPicture load(const QString &resource);
};
