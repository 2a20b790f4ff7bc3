#include "db/DbError.h"

#include <utility>

namespace platform {

DbError::DbError(QString message, unsigned int code)
    : Exception(std::move(message))
    , m_code(code)
{
}

} // namespace platform
