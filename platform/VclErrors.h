#pragma once
// Errors that a handler does not catch itself. They end the handler and the
// guard at the event's delivery shows them in the standard error box.

#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& Message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Input/output failures ("File access denied", "Invalid numeric input", ...).
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// "'%s' is not a valid integer value"
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// "Grid index out of range" and the like.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// Failures reported by the archive module.
class ESevenZipError : public Exception {
public:
    using Exception::Exception;
};

// The run-time library's text for an operating-system error number.
QString InOutErrorText(int errnum);

// Throws EInOutError with the text for errno.
[[noreturn]] void RaiseLastOSError();
