#include "db/DbError.h"

#include <utility>

namespace platform {

DbError::DbError(QString message, unsigned int code)
    : Exception(std::move(message))
    , m_code(code)
{
}

DbError::DbError(Bilingual message, unsigned int code)
    : Exception(std::move(message))
    , m_code(code)
{
}

Bilingual DbError::inWords(const QString& clientText, unsigned int code)
{
    // The client's numbers (errmsg.h, mysqld_error.h) and, for a failed TCP connection, the system's
    // errno it adds in parentheses.
    const auto errnoIs = [&](int value) { return clientText.endsWith(QStringLiteral("(%1)").arg(value)); };
    Bilingual words;
    switch (code) {
    case 1044:
    case 1045:
    case 1698:
        words = bilingual("DbError", "access denied");
        break;
    case 1049:
        words = bilingual("DbError", "database not found");
        break;
    case 2005:
        words = bilingual("DbError", "host not found");
        break;
    case 2002:
    case 2003:
        if (errnoIs(110) || clientText.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
            words = bilingual("DbError", "timed out");
        else if (errnoIs(111) || errnoIs(115))
            words = bilingual("DbError", "connection refused");
        else if (errnoIs(113) || errnoIs(101))
            words = bilingual("DbError", "no route to the host");
        else
            words = bilingual("DbError", "cannot connect");
        break;
    case 2013:
        words = clientText.contains(QLatin1String("initial communication packet"))
            ? bilingual("DbError", "timed out")
            : bilingual("DbError", "connection lost");
        break;
    case 2006:
        words = bilingual("DbError", "connection lost");
        break;
    default:
        return Bilingual::verbatim(clientText);
    }
    return words + QStringLiteral(": ") + clientText;
}

} // namespace platform
