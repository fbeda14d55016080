// SPDX-License-Identifier: MIT
#pragma once

#include "gbk.h"

#include <QString>

#include <string>
#include <string_view>

// The window's text as GBK bytes and back, losslessly.
inline std::string toGbk(const QString &text)
{
    return gbk::encode(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                           std::size_t(text.size())));
}

inline QString fromGbk(std::string_view bytes)
{
    const std::u16string text = gbk::decode(bytes);
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}
