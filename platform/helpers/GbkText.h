// SPDX-License-Identifier: MIT
#pragma once

#include "Utf16.h"
#include "gbk.h"

#include <QString>

#include <string>
#include <string_view>

// The window's text as GBK bytes and back, losslessly.
inline std::string toGbk(const QString &text)
{
    return gbk::encode(utf16View(text));
}

inline QString fromGbk(std::string_view bytes)
{
    return fromUtf16View(gbk::decode(bytes));
}
