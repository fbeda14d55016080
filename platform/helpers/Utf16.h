// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

// The window's text as the UTF-16 units the rules in text/ take, and back.
// The units are copied as they are: a byte order mark stays in the text,
// which QString::fromUtf16() would drop.
inline std::u16string_view utf16View(QStringView text)
{
    return {text.utf16(), std::size_t(text.size())};
}

inline QString fromUtf16View(std::u16string_view units)
{
    return QStringView(units.data(), qsizetype(units.size())).toString();
}
