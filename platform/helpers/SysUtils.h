// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <string>

// An error that ends a handler; the application's general error handler shows
// its message.
class Exception : public std::exception
{
public:
    explicit Exception(QString message)
        : m_message(std::move(message)), m_what(m_message.toStdString())
    { }
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A file error, carrying the code that picks its message.
class EInOutError : public Exception
{
public:
    // The codes that have a message of their own; any other is "I/O error N".
    enum Code {
        FileNotFound = 2,
        PathNotFound = 3,
        TooManyOpenFiles = 4,
        AccessDenied = 5,
        ReadBeyondEnd = 100,
        DiskFull = 101,
        InvalidNumericInput = 106,
    };

    explicit EInOutError(int errorCode);
    EInOutError(int errorCode, const QString &message);
    int ErrorCode() const { return m_errorCode; }

    // The message for a code: "File not found" for 2 and so on, "I/O error N" otherwise.
    static QString messageFor(int errorCode);

private:
    int m_errorCode;
};

class QLocale;

// The date and time as the locale's short date format, one space, and the
// locale's time format with seconds and without a time zone. The locale is
// the user's as Qt read it at start-up (LC_ALL, LC_TIME, LANG), or the one given.
QString DateTimeToStr(const QDateTime &dateTime);
QString DateTimeToStr(const QDateTime &dateTime, const QLocale &locale);

// The time format DateTimeToStr uses, made from a locale's long time format:
// the time zone is taken out with the spaces, comma and brackets that set it
// off, and ":ss" follows the minutes where the format has no seconds.
QString TimeFormatWithSeconds(const QString &longTimeFormat);
