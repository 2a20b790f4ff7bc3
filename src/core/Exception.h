#pragma once

#include "core/Translation.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace platform {

// The general error of the program: every failure that reaches a user carries one text, shown as it
// stands by whoever catches it last. The program's own texts come in two renderings (Translation.h):
// message() in the reader's language, for a line, and messageInPortuguese(), for a box. A text made
// of what a server, a file or the system said alone is the same in both.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    explicit Exception(Bilingual message);

    const QString& message() const noexcept { return m_message; }
    const QString& messageInPortuguese() const noexcept { return m_portuguese; }
    Bilingual bilingualMessage() const { return {m_message, m_portuguese}; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_portuguese;
    QByteArray m_utf8;
};

// A text that does not convert to the number or date asked for.
class ConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created, written or read.
class InOutError : public Exception {
public:
    using Exception::Exception;
};

// The message of any error: ours carry a QString, others their what() text as UTF-8. messageOf() is
// for a line, in the reader's language; messageInPortugueseOf() for a box; bilingualMessageOf() both.
QString messageOf(const std::exception& error);
QString messageInPortugueseOf(const std::exception& error);
Bilingual bilingualMessageOf(const std::exception& error);

} // namespace platform
