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
    explicit EInOutError(int errorCode);
    EInOutError(int errorCode, const QString &message);
    int ErrorCode() const { return m_errorCode; }

    // The message for a code: "File not found" for 2 and so on, "I/O error N" otherwise.
    static QString messageFor(int errorCode);

private:
    int m_errorCode;
};

// The date and time as the user's short date format, one space, and the
// user's time format (with seconds, without a time zone).
QString DateTimeToStr(const QDateTime &dateTime);
