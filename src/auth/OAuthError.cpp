#include "auth/OAuthError.h"

namespace auth {

OAuthError::OAuthError(Kind kind, const QString& message)
    : platform::Exception(message)
    , m_kind(kind)
{
}

OAuthError::OAuthError(Kind kind, const platform::Bilingual& message)
    : platform::Exception(message)
    , m_kind(kind)
{
}

} // namespace auth
