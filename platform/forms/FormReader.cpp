// SPDX-License-Identifier: MIT
#include "FormReader.h"

#include <cctype>

EDescriptionError::EDescriptionError(const QString &fileName, int line, const QString &what)
    : Exception(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(what))
{ }

namespace {

// A recursive-descent parser used for one text. Names, signs and values are read after skipping
// the space before them, and the first error throws, so no partial tree is returned.
class Parser
{
public:
    Parser(const QString &fileName, const QByteArray &text) : m_fileName(fileName), m_text(text) { }

    DfmObject parseRoot()
    {
        DfmObject root = parseObject();
        skipSpace();
        if (m_pos < m_text.size())
            fail(QStringLiteral("unexpected text after the last 'end'"));
        return root;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw EDescriptionError(m_fileName, m_line, what);
    }

    // Line ends are passed only here, which keeps m_line right: a string refuses a raw line end,
    // and the comment loop stops in front of it so that the next round counts it.
    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text.at(m_pos);
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == '/') {
                while (m_pos < m_text.size() && m_text.at(m_pos) != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // The cast is needed because the cctype functions are undefined for a negative char, which a
    // byte above 127 can be.
    static bool isNameStart(char c) { return std::isalpha(uchar(c)) || c == '_'; }
    static bool isNameChar(char c) { return std::isalnum(uchar(c)) || c == '_'; }

    bool peek(char c)
    {
        skipSpace();
        return m_pos < m_text.size() && m_text.at(m_pos) == c;
    }

    void expect(char c)
    {
        if (!peek(c))
            fail(QStringLiteral("expected '%1'").arg(QLatin1Char(c)));
        ++m_pos;
    }

    QByteArray name()
    {
        skipSpace();
        if (m_pos >= m_text.size() || !isNameStart(m_text.at(m_pos)))
            fail(QStringLiteral("expected a name"));
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isNameChar(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // Whether the next name is `word`, reading nothing but the space before it.
    bool atKeyword(const char *word)
    {
        skipSpace();
        // Saved after the space is skipped: going back further would count the line ends in it
        // twice. The whole name is compared, so endpoint is not taken for end.
        const qsizetype saved = m_pos;
        const bool found = m_pos < m_text.size() && isNameStart(m_text.at(m_pos)) && name() == word;
        m_pos = saved;
        return found;
    }

    bool keyword(const char *word)
    {
        if (!atKeyword(word))
            return false;
        name();
        return true;
    }

    // Reads name, class, properties, children and end, in that order, and calls itself for each
    // child. The words end and object are tested first, so no property can have either name.
    DfmObject parseObject()
    {
        if (!keyword("object"))
            fail(QStringLiteral("expected 'object'"));
        DfmObject object;
        object.line = m_line;
        object.name = QString::fromLatin1(name());
        expect(':');
        object.className = name();
        for (;;) {
            if (keyword("end"))
                return object;
            skipSpace();
            if (m_pos >= m_text.size())
                fail(QStringLiteral("missing 'end' of object '%1'").arg(object.name));
            if (atKeyword("object")) {
                object.children.append(parseObject());
            } else {
                if (!object.children.isEmpty())
                    fail(QStringLiteral("property after a child object"));
                object.properties.append(parseProperty());
            }
        }
    }

    DfmProperty parseProperty()
    {
        DfmProperty property;
        // The callers have already skipped to the name, so this is its line even when the value
        // ends further down.
        property.line = m_line;
        property.name = name();
        while (peek('.')) {
            ++m_pos;
            property.name += '.' + name();
        }
        expect('=');
        property.value = parseValue();
        return property;
    }

    QString parseString()
    {
        // Bytes are gathered and decoded once at the end, since a character beyond ASCII takes
        // several bytes, which are appended one by one. No space is skipped between pieces:
        // 'a'#13'b' is one string, while ('a' 'b') is a list of two.
        QByteArray utf8;
        skipSpace();
        // Pieces that touch make one string: 'line one'#13'line two'.
        for (;;) {
            if (m_pos >= m_text.size())
                break;
            const char c = m_text.at(m_pos);
            if (c == '\'') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text.at(m_pos) == '\n')
                        fail(QStringLiteral("unterminated string"));
                    if (m_text.at(m_pos) == '\'') {
                        // A doubled quote stands for one: 'it''s' reads as it's.
                        if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == '\'') {
                            utf8 += '\'';
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    utf8 += m_text.at(m_pos++);
                }
            } else if (c == '#') {
                ++m_pos;
                const qsizetype start = m_pos;
                while (m_pos < m_text.size() && std::isdigit(uchar(m_text.at(m_pos))))
                    ++m_pos;
                bool ok = false;
                // With no digit after # the conversion fails, and a code past the last Unicode one
                // is refused. #228 adds the two UTF-8 bytes C3 A4.
                const uint code = m_text.mid(start, m_pos - start).toUInt(&ok);
                if (!ok || code > 0x10FFFF)
                    fail(QStringLiteral("bad character code"));
                const char32_t ch = code;
                utf8 += QString::fromUcs4(&ch, 1).toUtf8();
            } else {
                break;
            }
        }
        return QString::fromUtf8(utf8);
    }

    DfmValue parseValue()
    {
        DfmValue value;
        skipSpace();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("expected a value"));
        const char c = m_text.at(m_pos);
        if (c == '\'' || c == '#') {
            value.kind = DfmValue::String;
            value.string = parseString();
        } else if (c == '-' || c == '$' || std::isdigit(uchar(c))) {
            value.kind = DfmValue::Integer;
            const bool negative = c == '-';
            const bool hex = c == '$';
            if (negative || hex)
                ++m_pos;
            const qsizetype start = m_pos;
            // Hex digits are taken for decimals too, so 12ab is one bad number and not 12 followed
            // by a name. $1F gives 31; -$1F is refused, as the scan stops at the $.
            while (m_pos < m_text.size() && std::isxdigit(uchar(m_text.at(m_pos))))
                ++m_pos;
            bool ok = false;
            value.integer = m_text.mid(start, m_pos - start).toLongLong(&ok, hex ? 16 : 10);
            if (!ok)
                fail(QStringLiteral("bad number"));
            if (negative)
                value.integer = -value.integer;
        } else if (c == '[') {
            ++m_pos;
            value.kind = DfmValue::Set;
            // An empty set [] is allowed, but a comma must be followed by a name, so [a,] fails.
            if (!peek(']')) {
                value.list.append(QString::fromLatin1(name()));
                while (peek(',')) {
                    ++m_pos;
                    value.list.append(QString::fromLatin1(name()));
                }
            }
            expect(']');
        } else if (c == '(') {
            ++m_pos;
            value.kind = DfmValue::StringList;
            // The strings are set apart by space, with no commas. At the end of the text neither a
            // quote nor a # is found, so an unclosed list fails instead of looping.
            while (!peek(')')) {
                if (!peek('\'') && !peek('#'))
                    fail(QStringLiteral("expected a string or ')'"));
                value.list.append(parseString());
            }
            ++m_pos;
        } else if (c == '<') {
            ++m_pos;
            value.kind = DfmValue::Collection;
            while (!peek('>')) {
                if (!keyword("item"))
                    fail(QStringLiteral("expected 'item' or '>'"));
                QList<DfmProperty> item;
                // An item without its end stops too: at the end of the text parseProperty() finds
                // no name and throws.
                while (!keyword("end"))
                    item.append(parseProperty());
                value.items.append(item);
            }
            ++m_pos;
        } else if (isNameStart(c)) {
            // True, enum keys, component names and handler names are all plain identifiers here;
            // the property or event they are given to decides their meaning.
            value.kind = DfmValue::Identifier;
            value.string = QString::fromLatin1(name());
        } else {
            fail(QStringLiteral("expected a value"));
        }
        return value;
    }

    const QString m_fileName;
    const QByteArray m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

DfmObject parseDescription(const QString &fileName, const QByteArray &text)
{
    return Parser(fileName, text).parseRoot();
}
