#include "db/DbQuery.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbField.h"

#include <mysql.h>

#include <utility>

namespace platform {

namespace {
bool startsName(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
}

bool continuesName(QChar c)
{
    return startsName(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The end of the literal or quoted name that starts at `start`, as the server reads it: a doubled
// quote stays inside, and so does a backslash's next character in string literals while backslashes
// are escapes.
qsizetype endOfQuoted(const QString& text, qsizetype start, bool backslashEscapes)
{
    const QChar quote = text.at(start);
    const bool escapes = backslashEscapes && quote != QLatin1Char('`');
    qsizetype i = start + 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (escapes && c == QLatin1Char('\\')) {
            i += 2;
        } else if (c == quote) {
            if (i + 1 < text.size() && text.at(i + 1) == quote)
                i += 2;
            else
                return i + 1;
        } else {
            ++i;
        }
    }
    return text.size();
}

qsizetype endOfLine(const QString& text, qsizetype start)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    return end < 0 ? text.size() : end;
}

// The MySQL names of the column types, for messages.
QString typeName(const MYSQL_FIELD& field)
{
    // The server flags TIMESTAMP columns unsigned too: say so for numbers only.
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0 && IS_NUM(field.type);
    const bool isBinary = field.charsetnr == 63;
    QString name;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
        name = QStringLiteral("TINYINT");
        break;
    case MYSQL_TYPE_SHORT:
        name = QStringLiteral("SMALLINT");
        break;
    case MYSQL_TYPE_INT24:
        name = QStringLiteral("MEDIUMINT");
        break;
    case MYSQL_TYPE_LONG:
        name = QStringLiteral("INT");
        break;
    case MYSQL_TYPE_LONGLONG:
        name = QStringLiteral("BIGINT");
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        name = QStringLiteral("DECIMAL");
        break;
    case MYSQL_TYPE_FLOAT:
        name = QStringLiteral("FLOAT");
        break;
    case MYSQL_TYPE_DOUBLE:
        name = QStringLiteral("DOUBLE");
        break;
    case MYSQL_TYPE_BIT:
        name = QStringLiteral("BIT");
        break;
    case MYSQL_TYPE_YEAR:
        name = QStringLiteral("YEAR");
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        name = QStringLiteral("DATE");
        break;
    case MYSQL_TYPE_TIME:
        name = QStringLiteral("TIME");
        break;
    case MYSQL_TYPE_DATETIME:
        name = QStringLiteral("DATETIME");
        break;
    case MYSQL_TYPE_TIMESTAMP:
        name = QStringLiteral("TIMESTAMP");
        break;
    case MYSQL_TYPE_STRING:
        name = isBinary ? QStringLiteral("BINARY") : QStringLiteral("CHAR");
        break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
        name = isBinary ? QStringLiteral("VARBINARY") : QStringLiteral("VARCHAR");
        break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        name = isBinary ? QStringLiteral("BLOB") : QStringLiteral("TEXT");
        break;
    case MYSQL_TYPE_ENUM:
        name = QStringLiteral("ENUM");
        break;
    case MYSQL_TYPE_SET:
        name = QStringLiteral("SET");
        break;
    case MYSQL_TYPE_JSON:
        name = QStringLiteral("JSON");
        break;
    case MYSQL_TYPE_GEOMETRY:
        name = QStringLiteral("GEOMETRY");
        break;
    case MYSQL_TYPE_NULL:
        name = QStringLiteral("NULL");
        break;
    default:
        name = QStringLiteral("type %1").arg(static_cast<int>(field.type));
        break;
    }
    return isUnsigned ? name + QStringLiteral(" UNSIGNED") : name;
}

Bilingual expectedName(DbFieldType type)
{
    switch (type) {
    case DbFieldType::Integer:
        return bilingual("DbQuery", "a 32-bit integer");
    case DbFieldType::String:
        return bilingual("DbQuery", "text");
    case DbFieldType::Date:
        return bilingual("DbQuery", "a date");
    }
    return {};
}

bool holds(DbFieldType type, const MYSQL_FIELD& field)
{
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    const bool isBinary = field.charsetnr == 63;
    switch (type) {
    case DbFieldType::Integer:
        switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
            return true;
        case MYSQL_TYPE_LONG:
            return !isUnsigned;
        default:
            return false;
        }
    case DbFieldType::String:
        switch (field.type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET:
        case MYSQL_TYPE_JSON:
            return !isBinary;
        default:
            return false;
        }
    case DbFieldType::Date:
        return field.type == MYSQL_TYPE_DATE || field.type == MYSQL_TYPE_NEWDATE;
    }
    return false;
}
} // namespace

DbQuery::DbQuery(DbConnection& connection, QString name)
    : m_connection(&connection)
    , m_name(std::move(name))
{
    m_connection->attach(this);
}

DbQuery::~DbQuery()
{
    Close();
    for (DbField* field : std::as_const(m_fields))
        field->m_query = nullptr;
    if (m_connection != nullptr)
        m_connection->detach(this);
}

void DbQuery::setSql(const QStringList& lines)
{
    Close();
    m_sql = lines;
}

QString DbQuery::sqlText() const
{
    QString text;
    for (const QString& line : m_sql)
        text += line + QLatin1Char('\n');
    return text;
}

void DbQuery::setParameter(const QString& name, std::int32_t value)
{
    m_parameters.insert(name.toLower(), value);
}

QByteArray DbQuery::statementText() const
{
    const QString text = sqlText();
    if (!m_paramCheck)
        return text.toUtf8();
    const bool backslashEscapes = m_connection->backslashEscapes();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            end = endOfQuoted(text, i, backslashEscapes);
        } else if (c == QLatin1Char('#')
            || (c == QLatin1Char('-') && next == QLatin1Char('-')
                && (i + 2 >= text.size() || text.at(i + 2).unicode() <= ' '))) {
            end = endOfLine(text, i);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            end = close < 0 ? text.size() : close + 2;
        } else if (c == QLatin1Char(':') && startsName(next)) {
            end = i + 1;
            while (end < text.size() && continuesName(text.at(end)))
                ++end;
            const QString parameter = text.mid(i + 1, end - i - 1);
            const auto value = m_parameters.constFind(parameter.toLower());
            if (value == m_parameters.constEnd())
                throw DbError(bilingual("DbQuery", "%1: parameter '%2' has no value").arg(m_name, parameter));
            out += QString::number(*value);
            i = end;
            continue;
        }
        out += QStringView(text).mid(i, end - i);
        i = end;
    }
    return out.toUtf8();
}

void DbQuery::Open()
{
    if (Active())
        return;
    if (m_connection == nullptr)
        throw DbError(bilingual("DbQuery", "%1: the query has no database connection").arg(m_name));
    MYSQL* mysql = m_connection->handle(m_name);
    const QByteArray statement = statementText();
    if (mysql_real_query(mysql, statement.constData(), static_cast<unsigned long>(statement.size())) != 0)
        m_connection->raiseLastError();
    MYSQL_RES* result = mysql_store_result(mysql);
    if (result == nullptr) {
        if (mysql_field_count(mysql) != 0 || mysql_errno(mysql) != 0)
            m_connection->raiseLastError();
        throw DbError(bilingual("DbQuery", "%1: the statement returned no rows to open").arg(m_name));
    }
    m_connection->answered();
    m_result = result;
    try {
        bindFields();
        checkRows();
    } catch (...) {
        Close();
        throw;
    }
    First();
}

void DbQuery::bindFields()
{
    const unsigned int count = mysql_num_fields(m_result);
    const MYSQL_FIELD* columns = mysql_fetch_fields(m_result);
    for (DbField* field : std::as_const(m_fields)) {
        field->m_index = -1;
        for (unsigned int i = 0; i < count; ++i) {
            const QString column = QString::fromUtf8(columns[i].name, columns[i].name_length);
            if (column.compare(field->column(), Qt::CaseInsensitive) == 0) {
                field->m_index = static_cast<int>(i);
                break;
            }
        }
        if (field->m_index < 0)
            throw DbError(bilingual("DbQuery", "%1: field '%2' not found: the result has no column '%3'")
                    .arg(m_name, field->name(), field->column()));
        const MYSQL_FIELD& column = columns[field->m_index];
        if (!holds(field->type(), column))
            throw DbError(
                bilingual("DbQuery", "%1: type mismatch for field '%2': column '%3' is %4, expected %5")
                    .arg(m_name, field->name(), field->column(), typeName(column),
                        expectedName(field->type())));
    }
}

void DbQuery::checkRows()
{
    QList<const DbField*> checked;
    for (const DbField* field : std::as_const(m_fields)) {
        if (field->required() || field->type() == DbFieldType::Date)
            checked.append(field);
    }
    if (checked.isEmpty())
        return;
    while (MYSQL_ROW row = mysql_fetch_row(m_result)) {
        const unsigned long* lengths = mysql_fetch_lengths(m_result);
        for (const DbField* field : std::as_const(checked)) {
            const char* cell = row[field->m_index];
            if (cell == nullptr) {
                if (field->required())
                    throw DbError(
                        bilingual("DbQuery", "%1: field '%2' is required, but column '%3' holds NULL")
                            .arg(m_name, field->name(), field->column()));
                continue;
            }
            if (field->type() == DbFieldType::Date && !DbField::parseDate(cell, lengths[field->m_index]))
                throw DbError(bilingual("DbQuery", "%1: field '%2' holds '%3', which is not a valid date")
                        .arg(m_name, field->name(),
                            QString::fromUtf8(cell, static_cast<qsizetype>(lengths[field->m_index]))));
        }
    }
}

void DbQuery::Close()
{
    if (m_result == nullptr)
        return;
    mysql_free_result(m_result);
    m_result = nullptr;
    m_row = nullptr;
    m_lengths.clear();
    m_eof = true;
    for (DbField* field : std::as_const(m_fields))
        field->m_index = -1;
}

void DbQuery::First()
{
    if (m_result == nullptr)
        return;
    mysql_data_seek(m_result, 0);
    m_row = nullptr;
    m_lengths.clear();
    m_eof = false;
    Next();
}

void DbQuery::Next()
{
    if (m_result == nullptr || m_eof)
        return;
    MYSQL_ROW row = mysql_fetch_row(m_result);
    if (row == nullptr) {
        // Past the last row the fields keep reading it, as the run's datasets always did.
        m_eof = true;
        return;
    }
    // The library's length array is rewritten by every fetch: keep this row's own copy.
    const unsigned long* lengths = mysql_fetch_lengths(m_result);
    const unsigned int count = mysql_num_fields(m_result);
    m_lengths = QList<unsigned long>(lengths, lengths + count);
    m_row = row;
}

std::uint64_t DbQuery::RecordCount() const
{
    return m_result != nullptr ? mysql_num_rows(m_result) : 0;
}

std::uint64_t DbQuery::ExecSQL()
{
    if (m_connection == nullptr)
        throw DbError(bilingual("DbQuery", "%1: the query has no database connection").arg(m_name));
    MYSQL* mysql = m_connection->handle(m_name);
    const QByteArray statement = statementText();
    if (mysql_real_query(mysql, statement.constData(), static_cast<unsigned long>(statement.size())) != 0)
        m_connection->raiseLastError();
    if (mysql_field_count(mysql) == 0) {
        m_connection->answered();
        return mysql_affected_rows(mysql);
    }
    MYSQL_RES* result = mysql_store_result(mysql);
    if (result == nullptr)
        m_connection->raiseLastError();
    m_connection->answered();
    const std::uint64_t rows = mysql_num_rows(result);
    mysql_free_result(result);
    return rows;
}

void DbQuery::attach(DbField* field)
{
    m_fields.append(field);
}

void DbQuery::detach(DbField* field)
{
    m_fields.removeOne(field);
}

} // namespace platform
