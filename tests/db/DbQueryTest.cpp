#include "db/DbQuery.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "ScratchDatabase.h"
#include "TestAccount.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbField.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace platform;

namespace {

class DbQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        connectTo(con, db);
        db.sql().execute(QStringLiteral("CREATE TABLE t (i INT NOT NULL, s VARCHAR(20) NULL);"
                                        "INSERT INTO t VALUES (1, 'um'), (2, 'dois'), (3, 'três')"));
    }

    ScratchDatabase db;
    DbConnection con;
};

TEST_F(DbQueryTest, WalksTheWholeFetchedResultAndStaysOnTheLastRowAtItsEnd)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField i(query, QStringLiteral("qi"), QStringLiteral("i"), DbFieldType::Integer);
    DbField s(query, QStringLiteral("qs"), QStringLiteral("s"), DbFieldType::String);
    query.setSql({QStringLiteral("select i, s"), QStringLiteral("from t"), QStringLiteral("order by i")});
    EXPECT_EQ(query.sqlText(), QStringLiteral("select i, s\nfrom t\norder by i\n"));
    EXPECT_TRUE(query.Eof());
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3u);
    QStringList seen;
    for (; !query.Eof(); query.Next())
        seen << QString::number(i.asInteger()) + QLatin1Char('=') + s.asString();
    EXPECT_EQ(
        seen, QStringList({QStringLiteral("1=um"), QStringLiteral("2=dois"), QStringLiteral("3=três")}));
    EXPECT_EQ(i.asInteger(), 3);
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(s.asString(), QStringLiteral("três"));

    // The result was fetched whole: what happens to the table afterwards does not change it.
    DbQuery statement(con, QStringLiteral("aux"));
    statement.setSql({QStringLiteral("delete from t")});
    EXPECT_EQ(statement.ExecSQL(), 3u);
    query.First();
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(i.asInteger(), 1);

    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_TRUE(query.Eof());
    EXPECT_THROW(i.asInteger(), DbError);
    query.Open();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(i.asInteger(), 0);
}

TEST_F(DbQueryTest, OpenDoesNothingWhenOpenAndSettingTheTextClosesTheQuery)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField i(query, QStringLiteral("qi"), QStringLiteral("i"), DbFieldType::Integer);
    query.setSql({QStringLiteral("select i from t order by i")});
    query.Open();
    query.Next();
    query.Open();
    EXPECT_EQ(i.asInteger(), 2);
    query.setSql({QStringLiteral("select i from t order by i desc")});
    EXPECT_FALSE(query.Active());
    query.Open();
    EXPECT_EQ(i.asInteger(), 3);
}

struct ParameterCase {
    const char* name;
    QString sql;
    QString expected; // the text read back, or the error
    bool fails = false;
    friend void PrintTo(const ParameterCase& row, std::ostream* out) { printRowName(row, out); }
};

class DbQueryParameter : public DbQueryTest, public testing::WithParamInterface<ParameterCase> { };

TEST_P(DbQueryParameter, IsWrittenAsDecimalOutsideLiteralsAndComments)
{
    const ParameterCase& row = GetParam();
    DbQuery query(con, QStringLiteral("q"));
    DbField v(query, QStringLiteral("qv"), QStringLiteral("v"), DbFieldType::String);
    query.setSql({row.sql});
    query.setParameter(QStringLiteral("Usuario"), -7);
    try {
        query.Open();
        EXPECT_FALSE(row.fails);
        EXPECT_EQ(v.asString(), row.expected);
    } catch (const DbError& error) {
        EXPECT_TRUE(row.fails) << error.message().toStdString();
        EXPECT_EQ(error.message(), row.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DbQueryParameter,
    testing::Values(
        ParameterCase {"Value", QStringLiteral("select concat(:usuario) as v"), QStringLiteral("-7")},
        ParameterCase {
            "NameWithoutRegardToCase", QStringLiteral("select concat(:USUARIO) as v"), QStringLiteral("-7")},
        ParameterCase {"InSingleQuotes", QStringLiteral("select concat(':usuario ', :usuario) as v"),
            QStringLiteral(":usuario -7")},
        ParameterCase {"InDoubleQuotes", QStringLiteral("select concat(\":usuario\", :usuario) as v"),
            QStringLiteral(":usuario-7")},
        ParameterCase {"AfterAnEscapedQuote",
            QStringLiteral("select concat('it\\'s :usuario', 'x''y :usuario') as v"),
            QStringLiteral("it's :usuariox'y :usuario")},
        ParameterCase {"InComments",
            QStringLiteral("select /* :nada */ concat(:usuario) as v -- :nada\n# :nada\nfrom dual"),
            QStringLiteral("-7")},
        ParameterCase {"WithoutValue", QStringLiteral("select concat(:nada) as v"),
            QStringLiteral("q: parameter 'nada' has no value"), true}),
    RowName());

struct ServerErrorCase {
    const char* name;
    QString sql;
    unsigned int code;
    // %1 stands for the database's name.
    QString message;
    bool execute = false;
    friend void PrintTo(const ServerErrorCase& row, std::ostream* out) { printRowName(row, out); }
};

class DbQueryServerError : public DbQueryTest, public testing::WithParamInterface<ServerErrorCase> { };

TEST_P(DbQueryServerError, CarriesTheServerTextUnchanged)
{
    const ServerErrorCase& row = GetParam();
    DbQuery query(con, QStringLiteral("q"));
    query.setSql({row.sql});
    try {
        if (row.execute)
            query.ExecSQL();
        else
            query.Open();
        FAIL() << "no error";
    } catch (const DbError& error) {
        EXPECT_EQ(error.code(), row.code);
        EXPECT_EQ(error.message(), QString(row.message).replace(QStringLiteral("%1"), db.name()));
    }
    EXPECT_FALSE(query.Active());
    // The connection is still usable after a statement failed.
    query.setSql({QStringLiteral("select 1")});
    EXPECT_NO_THROW(query.Open());
}

INSTANTIATE_TEST_SUITE_P(Rows, DbQueryServerError,
    testing::Values(ServerErrorCase {"MissingTable", QStringLiteral("select * from nada"), 1146,
                        QStringLiteral("Table '%1.nada' doesn't exist")},
        ServerErrorCase {"MissingColumn", QStringLiteral("select t.nada from t"), 1054,
            QStringLiteral("Unknown column 't.nada' in 'SELECT'")},
        ServerErrorCase {"Syntax", QStringLiteral("select from"), 1064,
            QStringLiteral(
                "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
                "server version for the right syntax to use near 'from' at line 1")},
        ServerErrorCase {"SecondStatement", QStringLiteral("update t set i = 0; delete from t"), 1064,
            QStringLiteral(
                "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
                "server version for the right syntax to use near 'delete from t' at line 1"),
            true},
        ServerErrorCase {"NotNullViolated", QStringLiteral("insert into t (i) values (null)"), 1048,
            QStringLiteral("Column 'i' cannot be null"), true},
        ServerErrorCase {"OpenOnAStatement", QStringLiteral("update t set s = s"), 0,
            QStringLiteral("q: the statement returned no rows to open")}),
    RowName());

TEST_F(DbQueryTest, ExecSqlGivesTheChangedRowsAndLeavesAnOpenResultAsItIs)
{
    DbQuery selection(con, QStringLiteral("q"));
    DbField s(selection, QStringLiteral("qs"), QStringLiteral("s"), DbFieldType::String);
    selection.setSql({QStringLiteral("select s from t order by i")});
    selection.Open();
    DbQuery statement(con, QStringLiteral("aux"));
    statement.setSql({QStringLiteral("update t set s = 'x' where i >= 2")});
    EXPECT_EQ(statement.ExecSQL(), 2u);
    EXPECT_EQ(statement.ExecSQL(), 0u); // nothing changed the second time
    EXPECT_TRUE(selection.Active());
    selection.Next();
    EXPECT_EQ(s.asString(), QStringLiteral("dois"));
}

TEST_F(DbQueryTest, NeedsAnOpenConnection)
{
    DbQuery query(con, QStringLiteral("q"));
    query.setSql({QStringLiteral("select 1")});
    con.Disconnect();
    try {
        query.Open();
        FAIL() << "opened";
    } catch (const DbError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("q: the database connection is not open"));
    }
    EXPECT_THROW(query.ExecSQL(), DbError);
}

} // namespace
