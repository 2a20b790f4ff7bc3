#include "DocumentedGrants.h"

#include "SqlSession.h"

#include <QFile>

#include <stdexcept>

namespace DocumentedGrants {

namespace {
const QString begin = QStringLiteral("-- Remetron's grants: begin");
const QString end = QStringLiteral("-- Remetron's grants: end");
} // namespace

QStringList fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (path.endsWith(QLatin1String(".1"))) {
        for (QString& line : lines) {
            line.replace(QStringLiteral("\\(aq"), QStringLiteral("'"));
            line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
            line.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        }
    }
    const qsizetype first = lines.indexOf(begin);
    const qsizetype last = lines.indexOf(end);
    if (first < 0 || last <= first || lines.count(begin) != 1 || lines.count(end) != 1)
        throw std::runtime_error(path.toStdString() + " has no single block of grants");
    // A statement may run over several lines; it ends with its semicolon.
    QStringList statements;
    QString statement;
    for (const QString& line : lines.mid(first + 1, last - first - 1)) {
        statement += (statement.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements.append(statement);
            statement.clear();
        }
    }
    if (!statement.trimmed().isEmpty())
        throw std::runtime_error(path.toStdString() + " has a grant statement without its semicolon");
    return statements;
}

QStringList statements()
{
    const QString root = QStringLiteral(REMETRON_SOURCE_DIR);
    const QStringList guide = fromFile(root + QStringLiteral("/docs/operations.md"));
    for (const QString& other : {QStringLiteral("/README.md"), QStringLiteral("/docs/remetron.1")}) {
        if (fromFile(root + other) != guide)
            throw std::runtime_error(other.toStdString() + " gives other grants than docs/operations.md");
    }
    return guide;
}

void apply(SqlSession& administrator, const QString& database, const QString& host, const QString& user,
    const QString& password, bool createUser)
{
    for (QString statement : statements()) {
        if (!createUser && statement.startsWith(QLatin1String("CREATE USER")))
            continue;
        statement.replace(QStringLiteral(" erp."), QStringLiteral(" `%1`.").arg(database));
        statement.replace(QStringLiteral("'remetron'@'192.168.1.20'"),
            QStringLiteral("%1@%2").arg(administrator.quote(user), administrator.quote(host)));
        statement.replace(QStringLiteral("'choose-a-password'"), administrator.quote(password));
        administrator.execute(statement);
    }
}

} // namespace DocumentedGrants
