#include "db/DbField.h"

#include "db/DbError.h"
#include "db/DbQuery.h"

#include <QByteArrayView>

#include <utility>

namespace platform {

namespace {
Bilingual kindName(DbFieldType type)
{
    switch (type) {
    case DbFieldType::Integer:
        return bilingual("DbField", "an integer");
    case DbFieldType::String:
        return bilingual("DbField", "a text");
    case DbFieldType::Date:
        return bilingual("DbField", "a date");
    }
    return {};
}
} // namespace

DbField::DbField(
    DbQuery& query, QString name, QString column, DbFieldType type, int size, DbFieldAttributes attributes)
    : m_query(&query)
    , m_name(std::move(name))
    , m_column(std::move(column))
    , m_type(type)
    , m_size(size)
    , m_attributes(attributes)
{
    m_query->attach(this);
}

DbField::~DbField()
{
    if (m_query != nullptr)
        m_query->detach(this);
}

const char* DbField::cell(unsigned long* length) const
{
    const QString owner = m_query != nullptr ? m_query->name() : QString();
    if (m_query == nullptr || !m_query->Active() || m_index < 0)
        throw DbError(
            bilingual("DbField", "%1: cannot read field '%2': the query is not open").arg(owner, m_name));
    if (m_query->m_row == nullptr) {
        // An empty result: the field reads as NULL (an empty parametros table gives an empty name).
        *length = 0;
        return nullptr;
    }
    *length = m_query->m_lengths.at(m_index);
    return m_query->m_row[m_index];
}

void DbField::requireType(DbFieldType type) const
{
    if (m_type != type)
        throw DbError(bilingual("DbField", "%1: field '%2' holds %3, not %4")
                .arg(m_query != nullptr ? m_query->name() : QString(), m_name, kindName(m_type),
                    kindName(type)));
}

bool DbField::isNull() const
{
    unsigned long length = 0;
    return cell(&length) == nullptr;
}

std::int32_t DbField::asInteger() const
{
    requireType(DbFieldType::Integer);
    unsigned long length = 0;
    const char* text = cell(&length);
    if (text == nullptr)
        return 0;
    bool ok = false;
    // The accepted column types all fit; a failure here means the server sent something else.
    const int value = QByteArrayView(text, static_cast<qsizetype>(length)).toInt(&ok);
    if (!ok)
        throw DbError(bilingual("DbField", "%1: field '%2' holds '%3', which is not a 32-bit integer")
                .arg(m_query->name(), m_name, QString::fromUtf8(text, static_cast<qsizetype>(length))));
    return value;
}

QString DbField::asString() const
{
    requireType(DbFieldType::String);
    unsigned long length = 0;
    const char* text = cell(&length);
    if (text == nullptr)
        return QString(QLatin1String(""));
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

QDate DbField::asDate() const
{
    requireType(DbFieldType::Date);
    unsigned long length = 0;
    const char* text = cell(&length);
    if (text == nullptr)
        return zeroDate();
    // Checked when the query opened.
    return parseDate(text, length).value_or(zeroDate());
}

std::optional<QDate> DbField::parseDate(const char* text, unsigned long length)
{
    const QByteArrayView view(text, static_cast<qsizetype>(length));
    if (view.size() != 10 || view.at(4) != '-' || view.at(7) != '-')
        return std::nullopt;
    bool yearOk = false;
    bool monthOk = false;
    bool dayOk = false;
    const int year = view.first(4).toInt(&yearOk);
    const int month = view.sliced(5, 2).toInt(&monthOk);
    const int day = view.sliced(8, 2).toInt(&dayOk);
    if (!yearOk || !monthOk || !dayOk)
        return std::nullopt;
    if (year == 0 && month == 0 && day == 0)
        return zeroDate();
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace platform
