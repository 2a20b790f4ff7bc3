#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct st_mysql_res;

namespace platform {

class DbConnection;
class DbField;

// An SQL text run on a connection: a selection opened into a fully fetched result that is walked row
// by row through its persistent fields, or a statement executed once.
//
// Parameters are written `:name` in the SQL (outside literals, quoted names and comments) and take
// integer values, written into the text as decimal digits when the query runs. A query that carries
// values already escaped into its text (where a ':' inside a literal must stay text) turns the
// parameter check off.
class DbQuery {
public:
    // `name` prefixes the query's own error messages ("qordem: ..."). The connection must outlive
    // the query or be destroyed first (the query then has no connection).
    DbQuery(DbConnection& connection, QString name);
    ~DbQuery();
    DbQuery(const DbQuery&) = delete;
    DbQuery& operator=(const DbQuery&) = delete;

    const QString& name() const { return m_name; }

    // The SQL text as lines, as shown in messages; the server receives them joined, each followed by
    // a line feed. Setting the text closes the query.
    const QStringList& sql() const { return m_sql; }
    void setSql(const QStringList& lines);
    QString sqlText() const;

    void setParamCheck(bool check) { m_paramCheck = check; }
    bool paramCheck() const { return m_paramCheck; }
    // Sets the value of `:name` (compared without regard to case) for the following runs.
    void setParameter(const QString& name, std::int32_t value);

    // Runs the selection and fetches its whole result, binds the persistent fields and goes to the
    // first row; does nothing when already open. Raises DbError: the connection is not open, a
    // parameter has no value, the server's or the library's text for a failed statement, the
    // statement returned no rows to walk, a field's column is missing from the result or of a type
    // the field cannot hold ("type mismatch"), a required field is NULL, or a date is not valid.
    void Open();
    // Releases the result; does nothing when not open.
    void Close();
    bool Active() const { return m_result != nullptr; }

    // Row navigation on the open result. First and Next do nothing on a closed query. Eof is true on a
    // closed or empty query and once Next has been called on the last row; the fields then still read
    // that last row. On an empty result every field reads as NULL.
    void First();
    void Next();
    bool Eof() const { return m_eof; }
    // The rows of the open result (0 when closed).
    std::uint64_t RecordCount() const;

    // Runs a statement that returns no rows to walk (any result it does return is discarded) and
    // gives the count of affected rows. The query's open result, if any, is left as it is. Raises
    // DbError as Open does for the statement itself.
    std::uint64_t ExecSQL();

    const QList<DbField*>& fields() const { return m_fields; }

private:
    friend class DbConnection;
    friend class DbField;

    // The text sent to the server: the lines, parameters replaced by their values.
    QByteArray statementText() const;
    void bindFields();
    void checkRows();
    void attach(DbField* field);
    void detach(DbField* field);

    DbConnection* m_connection;
    QString m_name;
    QStringList m_sql;
    bool m_paramCheck = true;
    QHash<QString, std::int32_t> m_parameters;
    QList<DbField*> m_fields;
    st_mysql_res* m_result = nullptr;
    // The current row, owned by the result, and its cell lengths; null on an empty result.
    char** m_row = nullptr;
    QList<unsigned long> m_lengths;
    bool m_eof = true;
};

} // namespace platform
