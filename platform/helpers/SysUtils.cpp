// SPDX-License-Identifier: MIT
#include "SysUtils.h"

#include <QList>
#include <QLocale>

#include <algorithm>

// Turns file error codes into messages, and dates and times into text in a locale's own style. For
// the time, DateTimeToStr takes the locale's long format and passes it to TimeFormatWithSeconds,
// which splits it into pieces, removes the time zone, adds seconds if there are none and joins the
// pieces again. The last format worked out is remembered per thread. Quoted text stays within
// literal pieces throughout, so its letters are not mistaken for pattern letters.
EInOutError::EInOutError(int errorCode) : Exception(messageFor(errorCode)), m_errorCode(errorCode)
{ }

// The given message replaces the standard one, while the code stays available through ErrorCode().
EInOutError::EInOutError(int errorCode, const QString &message)
    : Exception(message), m_errorCode(errorCode)
{ }

QString EInOutError::messageFor(int errorCode)
{
    switch (errorCode) {
    case FileNotFound:
        return QStringLiteral("File not found");
    case PathNotFound:
        return QStringLiteral("Invalid filename");
    case TooManyOpenFiles:
        return QStringLiteral("Too many open files");
    case AccessDenied:
        return QStringLiteral("File access denied");
    case ReadBeyondEnd:
        return QStringLiteral("Read beyond end of file");
    case DiskFull:
        return QStringLiteral("Disk full");
    case InvalidNumericInput:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(errorCode);
    }
}

namespace {

// A piece of a date or time format: a run of one pattern letter, or the
// literal text between such runs as the format writes it, quotes and all.
struct FormatPiece
{
    QString text;
    bool field = false;

    // Relies on a field piece never being empty, since it reads the first character. A literal
    // answers with a null QChar, which matches no pattern letter.
    QChar letter() const { return field ? text.front() : QChar(); }
};

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Joining the texts of the pieces gives back the format unchanged. "HH:mm t" becomes HH, ":", mm,
// " ", t, with the letter runs as fields.
QList<FormatPiece> splitFormat(const QString &format)
{
    QList<FormatPiece> pieces;
    // Appends to the last piece if that is a literal, so two literals never stand side by side.
    // TimeFormatWithSeconds depends on this when it looks at just one neighbour on each side of
    // the zone.
    const auto literal = [&pieces]() -> QString & {
        if (pieces.isEmpty() || pieces.back().field)
            pieces.append({QString(), false});
        return pieces.back().text;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text runs to the next lone quote; a doubled quote stands for one.
            while (end < format.size()) {
                if (format.at(end) != u'\'') {
                    ++end;
                } else if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                    end += 2;
                } else {
                    // Takes the closing quote into the piece. Without one, the loop ends at the
                    // end of the format and the rest is literal.
                    ++end;
                    break;
                }
            }
            literal() += format.mid(i, end - i);
        } else if (isAsciiLetter(c)) {
            // The comparison is case-sensitive, so "AP" makes two fields, A and P, whereas "tttt"
            // is a single one.
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({format.mid(i, end - i), true});
        } else {
            literal() += c;
        }
        i = end;
    }
    return pieces;
}

// This and setsOffAfter differ in the brackets: an opening one belongs to the zone when it stands
// before it, a closing one when it stands after.
bool setsOffBefore(QChar c)
{
    return c.isSpace() || c == u',' || c == u'(' || c == u'[';
}

bool setsOffAfter(QChar c)
{
    return c.isSpace() || c == u',' || c == u')' || c == u']';
}

} // namespace

QString TimeFormatWithSeconds(const QString &longTimeFormat)
{
    QList<FormatPiece> pieces = splitFormat(longTimeFormat);
    for (qsizetype i = 0; i < pieces.size();) {
        if (pieces.at(i).letter() != u't') {
            ++i;
            continue;
        }
        // From here i is the index of the gap the zone leaves. In "H:mm:ss (t)" the literals " ("
        // and ")" are both stripped to nothing, which leaves "H:mm:ss".
        pieces.removeAt(i);
        QString between;
        if (i > 0 && !pieces.at(i - 1).field) {
            QString text = pieces.takeAt(--i).text;
            while (!text.isEmpty() && setsOffBefore(text.back()))
                text.chop(1);
            between = text;
        }
        const bool fieldBefore = i > 0;
        if (i < pieces.size() && !pieces.at(i).field) {
            QString text = pieces.takeAt(i).text;
            while (!text.isEmpty() && setsOffAfter(text.front()))
                text.remove(0, 1);
            between += text;
        }
        const bool fieldAfter = i < pieces.size();
        // Without a space the fields on either side would run together: "HH t mm" has to become
        // "HH mm", not "HHmm".
        if (between.isEmpty() && fieldBefore && fieldAfter)
            between = QStringLiteral(" ");
        // Stepping past the inserted literal leaves i at the next piece not yet looked at.
        if (!between.isEmpty())
            pieces.insert(i++, {between, false});
    }

    // Qt's locale data always has seconds in the long format; this is for one
    // that has not, and puts them straight after the minutes.
    const auto has = [&pieces](QChar letter) {
        return std::any_of(pieces.cbegin(), pieces.cend(),
                           [letter](const FormatPiece &p) { return p.letter() == letter; });
    };
    if (!has(u's')) {
        const auto minutes = std::find_if(pieces.cbegin(), pieces.cend(),
                                          [](const FormatPiece &p) { return p.letter() == u'm'; });
        if (minutes != pieces.cend()) {
            // Both inserts use the same index, so the colon, put in second, ends up before "ss":
            // "h:mm AP" becomes "h:mm:ss AP". An index is kept because inserting invalidates the
            // iterator. A format without minutes gets no seconds.
            const qsizetype at = minutes - pieces.cbegin() + 1;
            pieces.insert(at, {QStringLiteral("ss"), true});
            pieces.insert(at, {QStringLiteral(":"), false});
        }
    }

    QString format;
    for (const FormatPiece &piece : std::as_const(pieces))
        format += piece.text;
    return format;
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    return DateTimeToStr(dateTime, QLocale::system());
}

QString DateTimeToStr(const QDateTime &dateTime, const QLocale &locale)
{
    // The clock writes the time every second in the same locale: the time
    // format is worked out once for each long format met.
    static thread_local QString longFormat, withSeconds;
    // The cache is keyed by the format, not the locale, so locales with equal long formats share
    // it. It holds one entry, and calls that alternate between two formats work it out each time.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    if (format != longFormat) {
        withSeconds = TimeFormatWithSeconds(format);
        longFormat = format;
    }
    return locale.toString(dateTime.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(dateTime.time(), withSeconds);
}
