#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

class DbQuery;

// The kinds of value a persistent field holds, and the column types each accepts:
// Integer a signed 32-bit integer (TINYINT, SMALLINT, MEDIUMINT, INT; not INT UNSIGNED, BIGINT or
// DECIMAL, which may not fit); String text (CHAR, VARCHAR, TEXT, ENUM, SET; not the binary types);
// Date a calendar date (DATE; not DATETIME or TIMESTAMP, whose time would be lost).
enum class DbFieldType { Integer, String, Date };

struct DbFieldAttributes {
    // A NULL in any row of the result fails the opening: such a row could not be told apart from a
    // real empty text, 0 or zero date.
    bool required = false;
    // Informative: the program never writes through a field.
    bool readOnly = false;
};

// A persistent field of a query: declared with the query, bound to the result column of its name
// (compared without regard to case) each time the query opens, and read from the query's current row.
// NULL reads as empty text, 0, or the zero date 30 December 1899 ('0000-00-00' reads as that date too).
class DbField {
public:
    // The field registers with `query`, which must outlive it. `size` is the declared length of a
    // string field; it documents the column and cuts nothing: values are read whole.
    DbField(DbQuery& query, QString name, QString column, DbFieldType type, int size = 0,
        DbFieldAttributes attributes = {});
    ~DbField();
    DbField(const DbField&) = delete;
    DbField& operator=(const DbField&) = delete;

    const QString& name() const { return m_name; }
    const QString& column() const { return m_column; }
    DbFieldType type() const { return m_type; }
    int size() const { return m_size; }
    bool required() const { return m_attributes.required; }
    bool readOnly() const { return m_attributes.readOnly; }

    // The value in the query's current row; on an open query without rows, the NULL reading. Each
    // raises DbError when the query is not open, and when asked for a kind the field does not hold.
    bool isNull() const;
    std::int32_t asInteger() const;
    QString asString() const;
    QDate asDate() const;

    // The date a NULL date field reads as.
    static QDate zeroDate() { return QDate(1899, 12, 30); }

private:
    friend class DbQuery;

    // The raw cell of the current row; nullptr for NULL.
    const char* cell(unsigned long* length) const;
    // A DATE value as the server sends it, "yyyy-mm-dd"; '0000-00-00' is the zero date. Nothing for
    // any other text (a date with a zero month or day, which the server may hold).
    static std::optional<QDate> parseDate(const char* text, unsigned long length);
    void requireType(DbFieldType type) const;

    DbQuery* m_query;
    QString m_name;
    QString m_column;
    DbFieldType m_type;
    int m_size;
    DbFieldAttributes m_attributes;
    int m_index = -1; // the bound column while the query is open
};

} // namespace platform
