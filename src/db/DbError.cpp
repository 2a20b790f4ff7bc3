#include "db/DbError.h"

#include <utility>

namespace platform {

DbError::DbError(QString message, unsigned int code)
    : Exception(std::move(message))
    , m_code(code)
{
}

QString DbError::inWords(const QString& clientText, unsigned int code)
{
    // The client's numbers (errmsg.h, mysqld_error.h) and, for a failed TCP connection, the system's
    // errno it adds in parentheses.
    const auto errnoIs = [&](int value) { return clientText.endsWith(QStringLiteral("(%1)").arg(value)); };
    QString words;
    switch (code) {
    case 1044:
    case 1045:
    case 1698:
        words = QStringLiteral("access denied");
        break;
    case 1049:
        words = QStringLiteral("database not found");
        break;
    case 2005:
        words = QStringLiteral("host not found");
        break;
    case 2002:
    case 2003:
        if (errnoIs(110) || clientText.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
            words = QStringLiteral("timed out");
        else if (errnoIs(111) || errnoIs(115))
            words = QStringLiteral("connection refused");
        else if (errnoIs(113) || errnoIs(101))
            words = QStringLiteral("no route to the host");
        else
            words = QStringLiteral("cannot connect");
        break;
    case 2013:
        words = clientText.contains(QLatin1String("initial communication packet"))
            ? QStringLiteral("timed out")
            : QStringLiteral("connection lost");
        break;
    case 2006:
        words = QStringLiteral("connection lost");
        break;
    default:
        return clientText;
    }
    return words + QStringLiteral(": ") + clientText;
}

} // namespace platform
