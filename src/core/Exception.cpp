#include "core/Exception.h"

#include <utility>

namespace platform {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_portuguese(m_message)
    , m_utf8(m_message.toUtf8())
{
}

Exception::Exception(Bilingual message)
    : m_message(message.reader())
    , m_portuguese(message.portuguese())
    , m_utf8(m_message.toUtf8())
{
}

Bilingual bilingualMessageOf(const std::exception& error)
{
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        return ours->bilingualMessage();
    return Bilingual::verbatim(QString::fromUtf8(error.what()));
}

QString messageOf(const std::exception& error)
{
    return bilingualMessageOf(error).reader();
}

QString messageInPortugueseOf(const std::exception& error)
{
    return bilingualMessageOf(error).portuguese();
}

} // namespace platform
