#include "db/DbField.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "ScratchDatabase.h"
#include "TestAccount.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace platform;

namespace {

class DbFieldTest : public testing::Test {
protected:
    void SetUp() override
    {
        connectTo(con, db);
        // One column of each kind the ERP might hand a field, and a row of NULLs after the values.
        db.sql().execute(QStringLiteral(
            "CREATE TABLE kinds (n INT NOT NULL, ti TINYINT, si SMALLINT, mi MEDIUMINT, i INT, iu INT "
            "UNSIGNED, "
            "bi BIGINT, de DECIMAL(10,2), fl DOUBLE, d DATE, dt DATETIME, ts TIMESTAMP NULL, tm TIME, ch "
            "CHAR(5), "
            "vc VARCHAR(20), tx TEXT, en ENUM('S','N'), vb VARBINARY(10), bl BLOB) CHARACTER SET utf8mb4;"
            "INSERT INTO kinds VALUES (1, -8, -300, -70000, -2147483648, 4294967295, 9000000000, 1.5, 2.5, "
            "'2017-04-27', '2017-04-27 10:20:30', '2017-04-27 10:20:30', '10:20:30', 'ab', 'Ação', 'Não há', "
            "'S', "
            "'x', 'y');"
            "INSERT INTO kinds (n) VALUES (2)"));
    }

    ScratchDatabase db;
    DbConnection con;
};

struct Binding {
    const char* name;
    DbFieldType type;
    QString column;
    // The first row's value as the field reads it; empty when the opening must fail with a type mismatch.
    QString reading;
    QString columnType = {};
    friend void PrintTo(const Binding& row, std::ostream* out) { printRowName(row, out); }
};

QString readAsText(const DbField& field)
{
    switch (field.type()) {
    case DbFieldType::Integer:
        return QString::number(field.asInteger());
    case DbFieldType::String:
        return field.asString();
    case DbFieldType::Date:
        return field.asDate().toString(Qt::ISODate);
    }
    return {};
}

class DbFieldBinding : public DbFieldTest, public testing::WithParamInterface<Binding> { };

TEST_P(DbFieldBinding, AcceptsOnlyColumnsWhoseValuesItCanHoldWhole)
{
    const Binding& row = GetParam();
    DbQuery query(con, QStringLiteral("q"));
    DbField field(query, QStringLiteral("campo"), row.column, row.type);
    query.setSql({QStringLiteral("select * from kinds order by n")});
    if (!row.reading.isEmpty()) {
        query.Open();
        EXPECT_EQ(readAsText(field), row.reading);
        return;
    }
    try {
        query.Open();
        FAIL() << "opened";
    } catch (const DbError& error) {
        const QString expected
            = QStringLiteral("q: type mismatch for field 'campo': column '%1' is %2, expected ")
                  .arg(row.column, row.columnType);
        EXPECT_TRUE(error.message().startsWith(expected)) << error.message().toStdString();
    }
    EXPECT_FALSE(query.Active());
}

INSTANTIATE_TEST_SUITE_P(Rows, DbFieldBinding,
    testing::Values(
        Binding {"IntegerFromTinyint", DbFieldType::Integer, QStringLiteral("ti"), QStringLiteral("-8")},
        Binding {"IntegerFromSmallint", DbFieldType::Integer, QStringLiteral("si"), QStringLiteral("-300")},
        Binding {
            "IntegerFromMediumint", DbFieldType::Integer, QStringLiteral("mi"), QStringLiteral("-70000")},
        Binding {"IntegerFromInt", DbFieldType::Integer, QStringLiteral("i"), QStringLiteral("-2147483648")},
        Binding {"IntegerColumnNameInCapitals", DbFieldType::Integer, QStringLiteral("I"),
            QStringLiteral("-2147483648")},
        Binding {"IntegerFromIntUnsigned", DbFieldType::Integer, QStringLiteral("iu"), {},
            QStringLiteral("INT UNSIGNED")},
        Binding {
            "IntegerFromBigint", DbFieldType::Integer, QStringLiteral("bi"), {}, QStringLiteral("BIGINT")},
        Binding {
            "IntegerFromDecimal", DbFieldType::Integer, QStringLiteral("de"), {}, QStringLiteral("DECIMAL")},
        Binding {
            "IntegerFromDouble", DbFieldType::Integer, QStringLiteral("fl"), {}, QStringLiteral("DOUBLE")},
        Binding {
            "IntegerFromText", DbFieldType::Integer, QStringLiteral("vc"), {}, QStringLiteral("VARCHAR")},
        Binding {"DateFromDate", DbFieldType::Date, QStringLiteral("d"), QStringLiteral("2017-04-27")},
        Binding {"DateFromDatetime", DbFieldType::Date, QStringLiteral("dt"), {}, QStringLiteral("DATETIME")},
        Binding {
            "DateFromTimestamp", DbFieldType::Date, QStringLiteral("ts"), {}, QStringLiteral("TIMESTAMP")},
        Binding {"DateFromTime", DbFieldType::Date, QStringLiteral("tm"), {}, QStringLiteral("TIME")},
        Binding {"DateFromText", DbFieldType::Date, QStringLiteral("vc"), {}, QStringLiteral("VARCHAR")},
        Binding {"StringFromChar", DbFieldType::String, QStringLiteral("ch"), QStringLiteral("ab")},
        Binding {"StringFromVarchar", DbFieldType::String, QStringLiteral("vc"), QStringLiteral("Ação")},
        Binding {"StringFromText", DbFieldType::String, QStringLiteral("tx"), QStringLiteral("Não há")},
        Binding {"StringFromEnum", DbFieldType::String, QStringLiteral("en"), QStringLiteral("S")},
        Binding {"StringFromVarbinary", DbFieldType::String, QStringLiteral("vb"), {},
            QStringLiteral("VARBINARY")},
        Binding {"StringFromBlob", DbFieldType::String, QStringLiteral("bl"), {}, QStringLiteral("BLOB")},
        Binding {"StringFromInt", DbFieldType::String, QStringLiteral("i"), {}, QStringLiteral("INT")},
        Binding {"StringFromDate", DbFieldType::String, QStringLiteral("d"), {}, QStringLiteral("DATE")}),
    RowName());

TEST_F(DbFieldTest, AMissingColumnFailsTheOpeningNamingTheField)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField present(query, QStringLiteral("presente"), QStringLiteral("i"), DbFieldType::Integer);
    DbField missing(query, QStringLiteral("ausente"), QStringLiteral("nada"), DbFieldType::String);
    query.setSql({QStringLiteral("select i from kinds")});
    try {
        query.Open();
        FAIL() << "opened";
    } catch (const DbError& error) {
        EXPECT_EQ(
            error.message(), QStringLiteral("q: field 'ausente' not found: the result has no column 'nada'"));
        EXPECT_EQ(error.code(), 0u);
    }
    EXPECT_FALSE(query.Active());
}

TEST_F(DbFieldTest, NullReadsAsEmptyTextZeroAndTheZeroDateOnARowAndOnAnEmptyResult)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField i(query, QStringLiteral("qi"), QStringLiteral("i"), DbFieldType::Integer);
    DbField vc(query, QStringLiteral("qvc"), QStringLiteral("vc"), DbFieldType::String);
    DbField d(query, QStringLiteral("qd"), QStringLiteral("d"), DbFieldType::Date);
    for (const QString& where : {QStringLiteral("n = 2"), QStringLiteral("n = 99")}) {
        SCOPED_TRACE(where.toStdString());
        query.setSql({QStringLiteral("select i, vc, d from kinds where ") + where});
        query.Open();
        EXPECT_TRUE(i.isNull());
        EXPECT_EQ(i.asInteger(), 0);
        EXPECT_TRUE(vc.asString().isEmpty());
        EXPECT_FALSE(vc.asString().isNull());
        EXPECT_EQ(d.asDate(), QDate(1899, 12, 30));
    }
}

TEST_F(DbFieldTest, AFieldReadsOnlyTheKindItHolds)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField i(query, QStringLiteral("qi"), QStringLiteral("i"), DbFieldType::Integer);
    query.setSql({QStringLiteral("select i from kinds")});
    EXPECT_THROW(i.asInteger(), DbError); // not open
    query.Open();
    EXPECT_THROW(i.asString(), DbError);
    EXPECT_THROW(i.asDate(), DbError);
}

TEST_F(DbFieldTest, ARequiredFieldHoldingNullFailsTheOpeningNamingTheField)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField n(query, QStringLiteral("qn"), QStringLiteral("n"), DbFieldType::Integer, 0, {.required = true});
    DbField vc(
        query, QStringLiteral("qvc"), QStringLiteral("vc"), DbFieldType::String, 20, {.required = true});
    query.setSql({QStringLiteral("select n, vc from kinds where n = 1")});
    EXPECT_NO_THROW(query.Open());
    query.setSql({QStringLiteral("select n, vc from kinds order by n")});
    try {
        query.Open();
        FAIL() << "opened";
    } catch (const DbError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("q: field 'qvc' is required, but column 'vc' holds NULL"));
    }
    EXPECT_FALSE(query.Active());
}

TEST_F(DbFieldTest, ZeroDatesReadAsTheZeroDateAndImpossibleDatesFailTheOpening)
{
    db.sql().execute(
        QStringLiteral("SET SESSION sql_mode = '';"
                       "CREATE TABLE days (n INT, d DATE);"
                       "INSERT INTO days VALUES (1, '0000-00-00'), (2, '1899-12-30'), (3, '9999-12-31')"));
    DbQuery query(con, QStringLiteral("q"));
    DbField d(query, QStringLiteral("qd"), QStringLiteral("d"), DbFieldType::Date);
    query.setSql({QStringLiteral("select d from days order by n")});
    query.Open();
    QList<QDate> seen;
    for (; !query.Eof(); query.Next())
        seen << d.asDate();
    EXPECT_EQ(seen, QList<QDate>({QDate(1899, 12, 30), QDate(1899, 12, 30), QDate(9999, 12, 31)}));

    db.sql().execute(QStringLiteral("INSERT INTO days VALUES (4, '2017-00-10')"));
    query.Close();
    try {
        query.Open();
        FAIL() << "opened";
    } catch (const DbError& error) {
        EXPECT_EQ(
            error.message(), QStringLiteral("q: field 'qd' holds '2017-00-10', which is not a valid date"));
    }
}

TEST_F(DbFieldTest, TextIsReadWholeWhateverTheDeclaredSize)
{
    const QString text = QString(9000, QChar(0x00e7)) + QStringLiteral("😀");
    db.sql().execute(QStringLiteral("UPDATE kinds SET tx = %1 WHERE n = 1").arg(db.sql().quote(text)));
    DbQuery query(con, QStringLiteral("q"));
    DbField tx(query, QStringLiteral("qtx"), QStringLiteral("tx"), DbFieldType::String, 5);
    query.setSql({QStringLiteral("select tx from kinds where n = 1")});
    query.Open();
    EXPECT_EQ(tx.asString(), text);
}

} // namespace
