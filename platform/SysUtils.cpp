// SPDX-License-Identifier: MIT
#include "SysUtils.h"

#include <QLocale>

// Turns numeric file error codes into exception messages, and formats a date and time the way the
// user's system does. This constructor looks its message up through messageFor.
EInOutError::EInOutError(int errorCode) : Exception(messageFor(errorCode)), m_errorCode(errorCode)
{ }

// Keeps the given message instead of looking one up, so a code that also has an entry in
// messageFor can carry other text.
EInOutError::EInOutError(int errorCode, const QString &message)
    : Exception(message), m_errorCode(errorCode)
{ }

QString EInOutError::messageFor(int errorCode)
{
    switch (errorCode) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(errorCode);
    }
}

QString DateTimeToStr(const QDateTime &dateTime)
{
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::LongFormat);
    // The long time format may name the time zone; the clock shows none.
    time.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    // Removing the zone can leave a space at the end: "HH:mm:ss t" becomes "HH:mm:ss ", which
    // trimmed() cleans up.
    return locale.toString(dateTime.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(dateTime.time(), time.trimmed());
}
