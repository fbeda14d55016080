// SPDX-License-Identifier: MIT
#include "FileNames.h"

#include "gbk.h"
#include "utf8.h"

#include <QList>
#include <QStringList>

#include <sys/stat.h>

namespace filenames {
namespace {

// Carries file names between the system's bytes and QString, and looks for a readable or an
// existing spelling where a name may be in UTF-8 or GBK. The two directions, fromBytes and
// toBytes, carry the rest: a byte that does not decode is held as this base plus its value, and
// toBytes takes the base off again. The display functions go back to those bytes to try them as
// GBK, while resolveTyped tests candidate bytes against the file system. What counts as GBK is
// settled in strictGbkText, which strictGbk also uses to check its own output by a round trip.
constexpr char16_t kEscapeBase = 0xDC00;

// The range starts at 0x80 because a lower byte is valid UTF-8 by itself and needs no escape. Byte
// D6 is held as U+DCD6.
bool isEscape(char16_t unit)
{
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// Surrogates are not checked for here, so toBytes has to join or replace them first. U+20AC takes
// the three-byte branch: 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | cp >> 6));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | cp >> 12));
        out.append(char(0x80 | (cp >> 6 & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | cp >> 18));
        out.append(char(0x80 | (cp >> 12 & 0x3F)));
        out.append(char(0x80 | (cp >> 6 & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// The text of strict GBK bytes: ASCII and two-byte codes of code page 936
// outside its user-defined areas; empty when the bytes are anything else.
QString strictGbkText(QByteArrayView bytes)
{
    QString text;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            text.append(QChar(p[i]));
            ++i;
            continue;
        }
        // The bound is tested first, so a lead byte at the very end is refused without reading
        // past the view.
        if (i + 1 >= size || p[i] < 0x81 || p[i] > 0xFE || p[i + 1] < 0x40 || p[i + 1] > 0xFE
            || p[i + 1] == 0x7F)
            return {};
        const std::u16string unit = gbk::decode(std::string_view(bytes.data() + i, 2));
        // A pair with no mapping decodes as two lone-byte stand-ins; the
        // user-defined areas decode to private use.
        if (unit.size() != 1 || (unit[0] >= 0xE000 && unit[0] <= 0xF8FF))
            return {};
        text.append(QChar(unit[0]));
        i += 2;
    }
    return text;
}

bool exists(const QByteArray &path)
{
    struct stat st
    { };
    // With lstat a symbolic link counts as existing even when its target is gone. Any failure, a
    // folder that may not be searched included, counts as not existing.
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QString fromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const utf8::Decoded decoded =
                utf8::decode(std::string_view(bytes.data(), std::size_t(size)), std::size_t(i));
        const char32_t cp = decoded.codePoint;
        const auto length = qsizetype(decoded.length);
        // Length 0 means no valid sequence starts here. Just this one byte is escaped and decoding
        // resumes at the next, so valid text after it is still read.
        if (length == 0) {
            name.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            name.append(QChar::highSurrogate(cp));
            name.append(QChar::lowSurrogate(cp));
        } else {
            name.append(QChar(char16_t(cp)));
        }
        i += length;
    }
    return name;
}

QByteArray toBytes(QStringView name)
{
    QByteArray bytes;
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair four for its two units.
    bytes.reserve(name.size() * 3);
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = name.at(i).unicode();
        // Pairs must be tested before escapes, since the low half of a real pair can fall in the
        // escape range: U+1F480 is D83D DC80, and its DC80 must not become the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(unit, name.at(i + 1).unicode()));
            ++i;
        } else if (isEscape(unit)) {
            bytes.append(char(unit - kEscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(bytes, 0xFFFD);
        } else {
            appendUtf8(bytes, unit);
        }
    }
    return bytes;
}

bool hasForeignBytes(QStringView name)
{
    for (const QChar c : name) {
        if (isEscape(c.unicode()))
            return true;
    }
    return false;
}

Display displayComponent(QStringView name)
{
    if (!hasForeignBytes(name))
        return {name.toString(), Spelling::Utf8};
    const QByteArray bytes = toBytes(name);
    QString gbkText = strictGbkText(bytes);
    if (!gbkText.isEmpty())
        return {gbkText, Spelling::Gbk};
    QString text;
    for (const QChar c : name) {
        if (isEscape(c.unicode()))
            text += QLatin1String("\\x") + QString::number(c.unicode() - kEscapeBase, 16).toUpper();
        else
            text += c;
    }
    return {text, Spelling::Escaped};
}

QString displayPath(QStringView path)
{
    if (!hasForeignBytes(path))
        return path.toString();
    QStringList parts;
    // Each component is judged by itself, because folders and files on one path can be spelled in
    // different encodings.
    for (const QStringView part : path.split(QLatin1Char('/')))
        parts.append(displayComponent(part).text);
    return parts.join(QLatin1Char('/'));
}

// Empty text also gives an empty result, so a caller that must tell it from a refusal has to check
// for it beforehand, as resolveTyped does.
QByteArray strictGbk(QStringView text)
{
    const std::string bytes = gbk::encode(std::u16string_view(
            reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())));
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // Only what decodes back to the same text: no four-byte forms, no
    // stand-ins, no euro byte.
    if (strictGbkText(view) != text)
        return {};
    return view.toByteArray();
}

QString resolveTyped(const QString &path)
{
    const QByteArray typed = toBytes(path);
    if (typed.isEmpty() || exists(typed))
        return path;
    const QList<QStringView> parts = QStringView(path).split(QLatin1Char('/'));
    QByteArray resolved;
    bool changed = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            resolved.append('/');
        const QStringView part = parts.at(i);
        const QByteArray asTyped = toBytes(part);
        // The test uses the prefix resolved so far, so a component below a GBK folder is looked up
        // in that folder. For an absolute path the first part is empty and the prefix becomes "/".
        if (part.isEmpty() || part == u"." || part == u".." || hasForeignBytes(part)
            || exists(resolved + asTyped)) {
            resolved.append(asTyped);
            continue;
        }
        const QByteArray gbkName = strictGbk(part);
        // ASCII names have the same bytes in both encodings, so comparing first saves a second
        // lookup. A typed 中 is E4 B8 AD; if only D6 D0 exists in the folder, that is taken.
        if (!gbkName.isEmpty() && gbkName != asTyped && exists(resolved + gbkName)) {
            resolved.append(gbkName);
            changed = true;
        } else {
            // A component found in neither spelling stays as typed while earlier changes are kept,
            // so a new file can be named inside an existing GBK folder.
            resolved.append(asTyped);
        }
    }
    return changed ? fromBytes(resolved) : path;
}

} // namespace filenames
