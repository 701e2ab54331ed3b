// Exceptions the core raises with the operator's (Ukrainian) messages.
#pragma once

#include <QString>

#include <stdexcept>

namespace qax {

// Carries the message both as the client's UTF-16 text and, for what(), as UTF-8.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}

    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A file that cannot be opened, created, read or written.
class FileError : public Error
{
public:
    using Error::Error;
};

// A stream that holds fewer bytes than a copy asked for.
class StreamReadError : public Error
{
public:
    using Error::Error;
};

// An object asked of the factory whose implementation is not part of this program.
class NotLinkedError : public Error
{
public:
    using Error::Error;
};

} // namespace qax
