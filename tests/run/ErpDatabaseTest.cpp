#include "run/ErpDatabase.h"

#include "DocumentedGrants.h"
#include "ErpFixture.h"
#include "MariaDbServer.h"
#include "QtPrinters.h"
#include "RowName.h"
#include "SqlSession.h"
#include "TcpProxy.h"
#include "core/Exception.h"
#include "db/DbError.h"
#include "text/RegionalFormats.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <optional>
#include <ostream>

// A character set prints as the server names it (gtest looks for this beside ErpFixture, not in the
// anonymous namespace).
static void PrintTo(ErpFixture::Charset charset, std::ostream* out)
{
    *out << ErpFixture::characterSetName(charset).toStdString();
}

using platform::ConvertError;
using platform::DbError;

namespace {

const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);

class ErpDatabaseTest : public testing::Test {
protected:
    explicit ErpDatabaseTest(ErpFixture::Charset charset = ErpFixture::Charset::Latin1)
        : erp(charset)
    {
    }

    void connect()
    {
        db.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    }

    // What qordem selects, one text per row: code, company, address, product, closing date.
    QStringList selection()
    {
        db.AbrirConsultas(5);
        QStringList rows;
        for (; !db.qordem.Eof(); db.qordem.Next())
            rows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(QString::number(db.qordemcodigo.asInteger()), db.qordemrazao.asString(),
                            db.qordememail.asString(), db.qordemnomeproduto.asString(),
                            db.qordemencerrado.asDate().toString(Qt::ISODate));
        return rows;
    }

    // The session of the program's connection, for a test's own settings on it.
    void onProgramSession(const QString& statement)
    {
        db.Qaux.setSql({statement});
        db.Qaux.ExecSQL();
    }

    QString agendaNote() { return erp.sql().value(QStringLiteral("SELECT observacao FROM agenda")); }

    ErpFixture erp;
    ErpDatabase db {brazil};
};

TEST_F(ErpDatabaseTest, HoldsTheErpsSqlTextsLineByLine)
{
    const QString selectionText = QStringLiteral(R"(select distinct cliente.codigo,
cliente.razao,
cliente.email,
produto.nome as nomeproduto,
(select ordem_servico.data_encerrado from ordem_servico
        where ordem_servico.cliente = o.cliente
        and ordem_servico.status = 'F'
        and ordem_servico.comunicadorevisao = 'N'
        order by ordem_servico.data_encerrado desc limit 1) as encerrado
from ordem_servico o
left outer join cliente on cliente.codigo = o.cliente
left outer join produto on produto.codigo = o.produto
where o.comunicadorevisao = 'N'
and o.status = 'F'
and cliente.ativo = 'S'
and cliente.email <> ""
and not exists( select ordem_servico.cliente from ordem_servico
where ordem_servico.comunicadorevisao = 'N'
and DATEDIFF(CURRENT_DATE, ordem_servico.data_encerrado) <= 330
and ordem_servico.status = 'F'
and ordem_servico.cliente = o.cliente
order by ordem_servico.data_encerrado desc limit 1)
order by cliente.razao


)");
    EXPECT_EQ(db.qordem.sql().size(), 25);
    EXPECT_EQ(db.qordem.sqlText(), selectionText);
    EXPECT_EQ(db.qparametros.sqlText(), QStringLiteral("select razao, fantasia, boleto\nfrom parametros\n"));
    EXPECT_EQ(db.qusuario.sqlText(),
        QStringLiteral("select usuario.login, cliente.email\n"
                       "from usuario\n"
                       "join cliente on cliente.usuario = usuario.codigo\n"
                       "where usuario.codigo = :usuario\n"
                       "and cliente.opcao = 'FUNCIONARIO'\n"
                       "and cliente.ativo = 'S'\n"));
    EXPECT_TRUE(db.Qaux.sql().isEmpty());
    EXPECT_FALSE(db.con.Connected());
}

// The selection, as a table of customers.
struct ExpectedRow {
    int codigo;
    QString razao;
    QString email;
    QString produto;
    std::optional<int> closedDaysAgo; // nothing: the zero date
};

struct SelectionCase {
    const char* name;
    std::function<void(ErpFixture&)> seed;
    QList<ExpectedRow> expected;
    friend void PrintTo(const SelectionCase& row, std::ostream* out) { printRowName(row, out); }
};

using Order = ErpFixture::Order;
using Customer = ErpFixture::Customer;

const QString mail = QStringLiteral("cliente@exemplo.com.br");

// One active customer with an address and the products 1 "BOMBA X" and 2 "MOTOR Y".
void customer(ErpFixture& erp, int codigo = 1, const QString& razao = QStringLiteral("CLIENTE"))
{
    erp.addCustomer({.codigo = codigo, .razao = razao, .email = mail});
    if (erp.count(QStringLiteral("produto")) == 0) {
        erp.addProduct(1, QStringLiteral("BOMBA X"));
        erp.addProduct(2, QStringLiteral("MOTOR Y"));
    }
}

class ErpDatabaseSelection : public ErpDatabaseTest, public testing::WithParamInterface<SelectionCase> { };

TEST_P(ErpDatabaseSelection, ListsTheCustomersDueForAReminder)
{
    GetParam().seed(erp);
    QStringList expected;
    for (const ExpectedRow& row : GetParam().expected)
        expected << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(QString::number(row.codigo), row.razao, row.email, row.produto,
                            (row.closedDaysAgo ? erp.daysAgo(*row.closedDaysAgo) : QDate(1899, 12, 30))
                                .toString(Qt::ISODate));
    connect();
    QStringList actual = selection();
    // Ordered by company name only: within one company the rows come in the server's order.
    const auto companies = [](const QStringList& rows) {
        QStringList names;
        for (const QString& row : rows)
            names << row.section(QLatin1Char('|'), 1, 1);
        return names;
    };
    EXPECT_EQ(companies(actual), companies(expected));
    actual.sort();
    expected.sort();
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseSelection,
    testing::Values(SelectionCase {"Due",
                        [](ErpFixture& e) {
                            customer(e);
                            e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 400});
                        },
                        {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 400}}},
        SelectionCase {"Closed330DaysAgoIsNotDue",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 330});
            },
            {}},
        SelectionCase {"Closed331DaysAgoIsDue",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 331});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 331}}},
        SelectionCase {"ClosedTodayOrInTheFutureIsNotDue",
            [](ErpFixture& e) {
                customer(e, 1);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 0});
                customer(e, 2);
                e.addOrder({.cliente = 2, .produto = 1, .closedDaysAgo = -30});
            },
            {}},
        SelectionCase {"ARecentFinishedOrderKeepsTheCustomerOut",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 400});
                e.addOrder({.cliente = 1, .produto = 2, .closedDaysAgo = 100});
            },
            {}},
        SelectionCase {"RecentOrdersUnfinishedOrCommunicatedDoNotKeepItOut",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 400});
                e.addOrder({.cliente = 1, .produto = 2, .status = QStringLiteral("A"), .closedDaysAgo = 100});
                e.addOrder({.cliente = 1,
                    .produto = 2,
                    .comunicadorevisao = QStringLiteral("S"),
                    .closedDaysAgo = 100});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 400}}},
        SelectionCase {"InactiveCustomer",
            [](ErpFixture& e) {
                e.addCustomer({.codigo = 1,
                    .razao = QStringLiteral("CLIENTE"),
                    .email = mail,
                    .ativo = QStringLiteral("N")});
                e.addOrder({.cliente = 1, .closedDaysAgo = 400});
            },
            {}},
        SelectionCase {"NullOrEmptyAddress",
            [](ErpFixture& e) {
                e.addCustomer({.codigo = 1, .razao = QStringLiteral("SEM"), .email = std::nullopt});
                e.addCustomer({.codigo = 2, .razao = QStringLiteral("VAZIO"), .email = QString()});
                e.addOrder({.cliente = 1, .closedDaysAgo = 400});
                e.addOrder({.cliente = 2, .closedDaysAgo = 400});
            },
            {}},
        SelectionCase {"OnlyUnfinishedOrAlreadyCommunicatedOrders",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .status = QStringLiteral("A"), .closedDaysAgo = 400});
                e.addOrder({.cliente = 1,
                    .produto = 2,
                    .comunicadorevisao = QStringLiteral("S"),
                    .closedDaysAgo = 400});
            },
            {}},
        SelectionCase {"OrderOfAnUnknownCustomer",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 99, .produto = 1, .closedDaysAgo = 400});
            },
            {}},
        SelectionCase {"TwoProductsGiveTwoRowsWithTheLatestClosingDate",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 700});
                e.addOrder({.cliente = 1, .produto = 2, .closedDaysAgo = 400});
                e.addOrder({.cliente = 1, .produto = 2, .status = QStringLiteral("A"), .closedDaysAgo = 350});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 400},
                {1, QStringLiteral("CLIENTE"), mail, QStringLiteral("MOTOR Y"), 400}}},
        SelectionCase {"OneRowPerProductName",
            [](ErpFixture& e) {
                customer(e);
                e.addProduct(3, QStringLiteral("BOMBA X"));
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 500});
                e.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 600});
                e.addOrder({.cliente = 1, .produto = 3, .closedDaysAgo = 400});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 400}}},
        SelectionCase {"NoClosingDateGivesTheZeroDate",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), std::nullopt}}},
        SelectionCase {"AnUndatedOrderBesideADueOne",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 1});
                e.addOrder({.cliente = 1, .produto = 2, .closedDaysAgo = 400});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QStringLiteral("BOMBA X"), 400},
                {1, QStringLiteral("CLIENTE"), mail, QStringLiteral("MOTOR Y"), 400}}},
        SelectionCase {"ProductMissingOrUnsetGivesAnEmptyName",
            [](ErpFixture& e) {
                customer(e);
                e.addOrder({.cliente = 1, .produto = 77, .closedDaysAgo = 400});
                e.addOrder({.cliente = 1, .produto = std::nullopt, .closedDaysAgo = 500});
            },
            {{1, QStringLiteral("CLIENTE"), mail, QString(), 400}}},
        SelectionCase {"OrderedByCompanyName",
            [](ErpFixture& e) {
                customer(e, 1, QStringLiteral("ZETA REFRIGERACAO"));
                customer(e, 2, QStringLiteral("ALFA BOMBAS"));
                customer(e, 3, QStringLiteral("MEIO MOTORES"));
                for (int codigo : {1, 2, 3})
                    e.addOrder({.cliente = codigo, .produto = 1, .closedDaysAgo = 400 + codigo});
            },
            {{2, QStringLiteral("ALFA BOMBAS"), mail, QStringLiteral("BOMBA X"), 402},
                {3, QStringLiteral("MEIO MOTORES"), mail, QStringLiteral("BOMBA X"), 403},
                {1, QStringLiteral("ZETA REFRIGERACAO"), mail, QStringLiteral("BOMBA X"), 401}}}),
    RowName());

TEST_F(ErpDatabaseTest, AbrirConsultasOpensTheParametersTheUserAndTheSelection)
{
    erp.addParametros(QStringLiteral("EMPRESA LTDA"), QStringLiteral("EMPRESA"), 1);
    erp.addParametros(QStringLiteral("OUTRA LTDA"), QStringLiteral("OUTRA"), 2);
    erp.addUser(5, QStringLiteral("maria"), QStringLiteral("maria@empresa.com.br"));
    connect();
    db.AbrirConsultas(5);
    EXPECT_TRUE(db.qparametros.Active());
    EXPECT_TRUE(db.qusuario.Active());
    EXPECT_TRUE(db.qordem.Active());
    EXPECT_EQ(db.qparametrosfantasia.asString(), QStringLiteral("EMPRESA"));
    EXPECT_EQ(db.qparametrosrazao.asString(), QStringLiteral("EMPRESA LTDA"));
    EXPECT_EQ(db.qparametrosboleto.asInteger(), 1);
    EXPECT_EQ(db.qusuariologin.asString(), QStringLiteral("maria"));
    EXPECT_EQ(db.qusuarioemail.asString(), QStringLiteral("maria@empresa.com.br"));
    EXPECT_TRUE(db.qordem.Eof());

    // Each run reopens the user with its parameter; nothing of it is needed to go on.
    db.AbrirConsultas(6);
    EXPECT_TRUE(db.qusuario.Eof());
    EXPECT_EQ(db.qusuariologin.asString(), QString());
}

TEST_F(ErpDatabaseTest, AnEmptyParametersTableGivesAnEmptyTradeName)
{
    connect();
    db.AbrirConsultas(5);
    EXPECT_TRUE(db.qparametros.Eof());
    EXPECT_EQ(db.qparametrosfantasia.asString(), QString());
}

TEST_F(ErpDatabaseTest, TheStatementsRecordTheReminderAndMarkTheOrdersUpToItsDate)
{
    customer(erp, 10, QStringLiteral("A PRIMEIRA"));
    const int finished = erp.addOrder({.cliente = 10, .produto = 1, .closedDaysAgo = 400});
    const int openEarlier
        = erp.addOrder({.cliente = 10, .produto = 2, .status = QStringLiteral("A"), .closedDaysAgo = 450});
    const int openLater
        = erp.addOrder({.cliente = 10, .produto = 2, .status = QStringLiteral("A"), .closedDaysAgo = 380});
    const int undated = erp.addOrder({.cliente = 10, .produto = 1});
    customer(erp, 11, QStringLiteral("B SEGUNDA"));
    const int other = erp.addOrder({.cliente = 11, .produto = 2, .closedDaysAgo = 500});
    connect();
    db.AbrirConsultas(5);
    ASSERT_FALSE(db.qordem.Eof());
    ASSERT_EQ(db.qordemcodigo.asInteger(), 10);
    ASSERT_EQ(db.qordemencerrado.asDate(), erp.daysAgo(400));

    db.InserirAgenda(
        db.qordemcodigo.asInteger(), db.qordemnomeproduto.asString(), db.qordemencerrado.asDate(), 5, 7, 3);
    db.MarcarOrdensComunicadas(db.qordemcodigo.asInteger(), db.qordemencerrado.asDate());

    const QList<QStringList> agenda = erp.sql().rows(QStringLiteral(
        "SELECT data = CURRENT_DATE, data_agenda = CURRENT_DATE, "
        "ABS(TIME_TO_SEC(TIMEDIFF(CURRENT_TIME, hora_agenda))) < 120, cliente, usuario, ativo, "
        "observacao, historico, empresa FROM agenda"));
    const QString note = QStringLiteral("Equipamento: BOMBA X data ultima revisão: ")
        + erp.daysAgo(400).toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ');
    EXPECT_EQ(agenda,
        QList<QStringList>(
            {{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10"),
                QStringLiteral("5"), QStringLiteral("S"), note, QStringLiteral("7"), QStringLiteral("3")}}));

    const auto communicated = [&](int order) {
        return erp.sql().value(
            QStringLiteral("SELECT comunicadorevisao FROM ordem_servico WHERE codigo = %1").arg(order));
    };
    EXPECT_EQ(communicated(finished), QStringLiteral("S"));
    EXPECT_EQ(communicated(openEarlier), QStringLiteral("S")); // whatever its status
    EXPECT_EQ(communicated(openLater), QStringLiteral("N"));
    EXPECT_EQ(communicated(undated), QStringLiteral("N"));
    EXPECT_EQ(communicated(other), QStringLiteral("N"));

    // The rows still to come were fetched when the selection opened.
    db.qordem.Next();
    ASSERT_FALSE(db.qordem.Eof());
    EXPECT_EQ(db.qordemcodigo.asInteger(), 11);
    db.InserirAgenda(11, db.qordemnomeproduto.asString(), db.qordemencerrado.asDate(), 5, 7, 3);
    db.MarcarOrdensComunicadas(11, db.qordemencerrado.asDate());
    db.qordem.Next();
    EXPECT_TRUE(db.qordem.Eof());
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);

    // The undated order brings its customer back, with the zero date, and marks nothing.
    EXPECT_EQ(selection(), QStringList({QStringLiteral("10|A PRIMEIRA|%1|BOMBA X|1899-12-30").arg(mail)}));
    db.MarcarOrdensComunicadas(10, db.qordemencerrado.asDate());
    EXPECT_EQ(db.Qaux.sql().first(),
        QStringLiteral("update ordem_servico set comunicadorevisao = \"S\"  where cliente = 10 "
                       "and ordem_servico.data_encerrado <= \"1899-12-30\""));
    EXPECT_EQ(communicated(undated), QStringLiteral("N"));
}

TEST_F(ErpDatabaseTest, TheWorkedExampleGivesTheErpsStatementsToTheCharacter)
{
    erp.addCustomer({.codigo = 123, .razao = QStringLiteral("CLIENTE"), .email = mail});
    erp.addProduct(9, QStringLiteral("BOMBA X"));
    const int order = erp.addOrder({.cliente = 123, .produto = 9, .closedOn = QDate(2017, 4, 27)});
    connect();
    db.AbrirConsultas(5);
    ASSERT_FALSE(db.qordem.Eof());

    db.InserirAgenda(
        db.qordemcodigo.asInteger(), db.qordemnomeproduto.asString(), db.qordemencerrado.asDate(), 5, 1, 1);
    EXPECT_EQ(db.Qaux.sql(),
        QStringList(
            {QStringLiteral("insert into agenda(data, cliente, data_agenda, hora_agenda, usuario, ativo, "
                            "observacao, historico, empresa)values(current_date, 123,current_date, "
                            "current_time,5,\"S\", \"Equipamento: BOMBA X data ultima revisão: 27/04/2017 "
                            "\",1,1)")}));
    EXPECT_EQ(db.Qaux.sql().first().indexOf(QStringLiteral("values(current_date, ")) + 21, 128);
    db.MarcarOrdensComunicadas(db.qordemcodigo.asInteger(), db.qordemencerrado.asDate());
    EXPECT_EQ(db.Qaux.sql(),
        QStringList(
            {QStringLiteral("update ordem_servico set comunicadorevisao = \"S\"  where cliente = 123 and "
                            "ordem_servico.data_encerrado <= \"2017-04-27\"")}));

    EXPECT_EQ(agendaNote(), QStringLiteral("Equipamento: BOMBA X data ultima revisão: 27/04/2017 "));
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"),
                  QStringLiteral("codigo = %1 AND comunicadorevisao = 'S'").arg(order)),
        1);
}

TEST_F(ErpDatabaseTest, TheNoteUsesTheLocalesDateSeparatorAndTheUpdateAlwaysHyphens)
{
    const struct {
        QLocale locale;
        QString date;
    } rows[] = {{QLocale(QLocale::German, QLocale::Germany), QStringLiteral("27.04.2017")},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), QStringLiteral("27-04-2017")},
        {QLocale(QLocale::Portuguese, QLocale::Portugal), QStringLiteral("27/04/2017")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        ErpDatabase local(row.locale);
        local.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
        local.InserirAgenda(-4, QStringLiteral("BOMBA"), QDate(2017, 4, 27), -1, 0, 2);
        EXPECT_TRUE(local.Qaux.sql().first().endsWith(
            QStringLiteral(
                "values(current_date, -4,current_date, current_time,-1,\"S\", \"Equipamento: BOMBA data "
                "ultima revisão: ")
            + row.date + QStringLiteral(" \",0,2)")))
            << local.Qaux.sql().first().toStdString();
        local.MarcarOrdensComunicadas(-4, QDate(2017, 4, 27));
        EXPECT_TRUE(local.Qaux.sql().first().endsWith(
            QStringLiteral("where cliente = -4 and ordem_servico.data_encerrado <= \"2017-04-27\"")));
    }
}

// Product names that would end or rewrite a statement spliced without care.
struct InjectionCase {
    const char* name;
    QString produto;
    friend void PrintTo(const InjectionCase& row, std::ostream* out) { printRowName(row, out); }
};

class ErpDatabaseInjection : public ErpDatabaseTest, public testing::WithParamInterface<InjectionCase> { };

TEST_P(ErpDatabaseInjection, TheStoredNoteReadsExactlyAsTheTemplateGivesIt)
{
    const QString& produto = GetParam().produto;
    erp.sql().execute(QStringLiteral("ALTER TABLE produto MODIFY nome VARCHAR(600) NOT NULL DEFAULT ''"));
    erp.addCustomer({.codigo = 1, .razao = QStringLiteral("CLIENTE"), .email = mail});
    erp.addProduct(1, produto);
    erp.addOrder({.cliente = 1, .produto = 1, .closedOn = QDate(2017, 4, 27)});
    const QString note
        = QStringLiteral("Equipamento: ") + produto + QStringLiteral(" data ultima revisão: 27/04/2017 ");
    for (const bool noBackslashEscapes : {false, true}) {
        SCOPED_TRACE(noBackslashEscapes ? "NO_BACKSLASH_ESCAPES" : "default sql_mode");
        erp.sql().execute(
            QStringLiteral("DELETE FROM agenda; UPDATE ordem_servico SET comunicadorevisao = 'N'"));
        connect();
        if (noBackslashEscapes)
            onProgramSession(
                QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
        db.AbrirConsultas(5);
        ASSERT_FALSE(db.qordem.Eof());
        EXPECT_EQ(db.qordemnomeproduto.asString(), produto);
        db.InserirAgenda(db.qordemcodigo.asInteger(), db.qordemnomeproduto.asString(),
            db.qordemencerrado.asDate(), 5, 1, 1);
        db.MarcarOrdensComunicadas(db.qordemcodigo.asInteger(), db.qordemencerrado.asDate());
        EXPECT_EQ(agendaNote(), note);
        EXPECT_EQ(erp.count(QStringLiteral("agenda")), 1);
        EXPECT_EQ(erp.count(QStringLiteral("agenda"),
                      QStringLiteral("cliente = 1 AND usuario = 5 AND historico = 1 AND "
                                     "empresa = 1 AND ativo = 'S'")),
            1);
        EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 1);
        EXPECT_EQ(erp.count(QStringLiteral("information_schema.tables"),
                      QStringLiteral("table_schema = '%1'").arg(erp.database())),
            6);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseInjection,
    testing::Values(InjectionCase {"DoubleQuote", QStringLiteral("BOMBA 3/4\" INOX")},
        InjectionCase {"SingleQuote", QStringLiteral("BOMBA D'ÁGUA")},
        InjectionCase {"Backslashes", QStringLiteral("C:\\BOMBAS\\X")},
        InjectionCase {"TrailingBackslash", QStringLiteral("BOMBA\\")},
        InjectionCase {"BackslashThenQuote", QStringLiteral("X\\\" Y\\' Z")},
        InjectionCase {"StatementBreakout",
            QStringLiteral("X \",1,1); delete from ordem_servico; drop table cliente; -- ")},
        InjectionCase {"Semicolons", QStringLiteral("A;B;;C;")},
        InjectionCase {"CommentMarks", QStringLiteral("BOMBA -- NOVA # /* x */")},
        InjectionCase {"ParameterLike", QStringLiteral("BOMBA :usuario")},
        InjectionCase {"Nul", QStringLiteral("BOMBA") + QChar(0) + QStringLiteral("X\"") + QChar(0)},
        InjectionCase {"LineBreaksAndCtrlZ", QStringLiteral("BOMBA\r\nX\n") + QChar(0x1a)},
        InjectionCase {
            "FiveHundredCharacters", QStringLiteral("\"\\'; -- ").repeated(62) + QStringLiteral("ãé\"\\")}),
    RowName());

// Accented text both ways, with latin1 tables (an old ERP) and utf8mb4 tables.
class ErpDatabaseCharset : public ErpDatabaseTest, public testing::WithParamInterface<ErpFixture::Charset> {
protected:
    ErpDatabaseCharset()
        : ErpDatabaseTest(GetParam())
    {
    }
};

TEST_P(ErpDatabaseCharset, KeepsAccentedLettersInBothDirections)
{
    const QString razao = QStringLiteral("REFRIGERAÇÃO SÃO JOSÉ LTDA");
    const QString produto = QStringLiteral("Compressor Pneumático À Çedilha ÿ");
    const QString fantasia = QStringLiteral("Climatização Ação");
    erp.addCustomer({.codigo = 1, .razao = razao, .email = mail});
    erp.addProduct(1, produto);
    erp.addOrder({.cliente = 1, .produto = 1, .closedOn = QDate(2017, 4, 27)});
    erp.addParametros(QStringLiteral("EMPRESA"), fantasia);
    connect();
    db.AbrirConsultas(5);
    ASSERT_FALSE(db.qordem.Eof());
    EXPECT_EQ(db.qordemrazao.asString(), razao);
    EXPECT_EQ(db.qordemnomeproduto.asString(), produto);
    EXPECT_EQ(db.qparametrosfantasia.asString(), fantasia);

    db.InserirAgenda(1, db.qordemnomeproduto.asString(), db.qordemencerrado.asDate(), 5, 1, 1);
    const QString note
        = QStringLiteral("Equipamento: ") + produto + QStringLiteral(" data ultima revisão: 27/04/2017 ");
    EXPECT_EQ(agendaNote(), note);
    // Stored as the table's own characters: one byte each in latin1, two in utf8mb4.
    const auto accents
        = std::count_if(note.cbegin(), note.cend(), [](QChar c) { return c.unicode() > 0x7f; });
    const int extraBytes = GetParam() == ErpFixture::Charset::Latin1 ? 0 : static_cast<int>(accents);
    EXPECT_EQ(erp.sql()
                  .value(QStringLiteral("SELECT LENGTH(observacao) - CHAR_LENGTH(observacao) FROM agenda"))
                  .toInt(),
        extraBytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseCharset,
    testing::Values(ErpFixture::Charset::Latin1, ErpFixture::Charset::Utf8mb4),
    testing::PrintToStringParamName());

TEST_F(ErpDatabaseTest, ACharacterTheTableCannotHoldFailsTheStatementInsteadOfBeingLost)
{
    connect();
    try {
        db.InserirAgenda(1, QStringLiteral("BOMBA 😀"), QDate(2017, 4, 27), 5, 1, 1);
        FAIL() << "inserted";
    } catch (const DbError& error) {
        EXPECT_EQ(error.code(), 1366u) << error.message().toStdString();
    }
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
}

// ConectarBanco's failures: each closes the old connection first.
struct ConnectCase {
    const char* name;
    // The arguments from the fixture's own: host, banco, porta, user, password.
    std::function<QStringList(const ErpFixture&)> arguments;
    QString message; // %1: the database
    bool conversion = false;
    friend void PrintTo(const ConnectCase& row, std::ostream* out) { printRowName(row, out); }
};

QStringList settings(const ErpFixture& e, const std::optional<QString>& porta = {},
    const std::optional<QString>& banco = {}, const std::optional<QString>& password = {})
{
    return {e.host(), banco.value_or(e.database()), porta.value_or(e.portText()), e.user(),
        password.value_or(e.password())};
}

ConnectCase portText(const char* name, const QString& porta)
{
    return {name, [porta](const ErpFixture& e) { return settings(e, porta); },
        QStringLiteral("'%1' is not a valid integer value").arg(porta), true};
}

class ErpDatabaseConnect : public ErpDatabaseTest, public testing::WithParamInterface<ConnectCase> { };

TEST_P(ErpDatabaseConnect, FailsWithTheTextOfTheCauseAfterClosingTheOldConnection)
{
    const ConnectCase& row = GetParam();
    connect();
    db.AbrirConsultas(5);
    const QStringList a = row.arguments(erp);
    try {
        db.ConectarBanco(a.at(0), a.at(1), a.at(2), a.at(3), a.at(4));
        FAIL() << "connected";
    } catch (const ConvertError& error) {
        EXPECT_TRUE(row.conversion);
        EXPECT_EQ(error.message(), row.message);
    } catch (const DbError& error) {
        EXPECT_FALSE(row.conversion);
        EXPECT_EQ(error.message(), QString(row.message).replace(QStringLiteral("%1"), erp.database()));
    }
    EXPECT_FALSE(db.con.Connected());
    EXPECT_FALSE(db.qordem.Active());
    EXPECT_FALSE(db.qparametros.Active());
    EXPECT_FALSE(db.qusuario.Active());
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseConnect,
    testing::Values(portText("EmptyPort", QString()), portText("LettersPort", QStringLiteral("abc")),
        portText("TrailingBlank", QStringLiteral("3306 ")), portText("InnerBlank", QStringLiteral("33 06")),
        portText("Hexadecimal", QStringLiteral("0x0CEA")), portText("Fraction", QStringLiteral("3306.0")),
        portText("SignOnly", QStringLiteral("-")), portText("Beyond32Bits", QStringLiteral("4294967296")),
        ConnectCase {"PortOutOfRange",
            [](const ErpFixture& e) { return settings(e, QStringLiteral("70000")); },
            QStringLiteral("Invalid port number 70000: a port lies between 0 and 65535")},
        ConnectCase {"WrongPassword",
            [](const ErpFixture& e) { return settings(e, {}, {}, QStringLiteral("errada")); },
            QStringLiteral("access denied: Access denied for user 'erp'@'127.0.0.1' (using password: YES)")},
        ConnectCase {"UnknownDatabase",
            [](const ErpFixture& e) { return settings(e, {}, e.database() + QStringLiteral("_x")); },
            QStringLiteral("database not found: Unknown database '%1_x'")},
        ConnectCase {"ClosedPort", [](const ErpFixture& e) { return settings(e, QStringLiteral("1")); },
            QStringLiteral("connection refused: Can't connect to server on '127.0.0.1' (115)")}),
    RowName());

TEST_F(ErpDatabaseTest, APortTextWithLeadingBlanksOrASignConnects)
{
    for (const QString& porta :
        QStringList {QStringLiteral("  ") + erp.portText(), QStringLiteral("+") + erp.portText()}) {
        db.ConectarBanco(erp.host(), erp.database(), porta, erp.user(), erp.password());
        EXPECT_TRUE(db.con.Connected()) << porta.toStdString();
        EXPECT_EQ(db.con.port(), erp.server().port());
    }
}

// AbrirConsultas' failures on an ERP schema that is not what the program expects.
struct OpenCase {
    const char* name;
    QString spoil; // SQL run on the fixture's database first
    QString message; // %1: the database
    bool parametrosOpen;
    bool usuarioOpen;
    friend void PrintTo(const OpenCase& row, std::ostream* out) { printRowName(row, out); }
};

class ErpDatabaseOpen : public ErpDatabaseTest, public testing::WithParamInterface<OpenCase> { };

TEST_P(ErpDatabaseOpen, FailsNamingTheCauseAndLeavesWhatOpenedOpen)
{
    const OpenCase& row = GetParam();
    customer(erp);
    erp.addOrder({.cliente = 1, .produto = 1, .closedDaysAgo = 400});
    erp.addParametros(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"));
    erp.sql().execute(row.spoil);
    connect();
    try {
        db.AbrirConsultas(5);
        FAIL() << "opened";
    } catch (const DbError& error) {
        EXPECT_EQ(error.message(), QString(row.message).replace(QStringLiteral("%1"), erp.database()));
    }
    EXPECT_EQ(db.qparametros.Active(), row.parametrosOpen);
    EXPECT_EQ(db.qusuario.Active(), row.usuarioOpen);
    EXPECT_FALSE(db.qordem.Active());
    EXPECT_TRUE(db.con.Connected());
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseOpen,
    testing::Values(OpenCase {"MissingParametros", QStringLiteral("DROP TABLE parametros"),
                        QStringLiteral("Table '%1.parametros' doesn't exist"), false, false},
        OpenCase {"MissingUsuario", QStringLiteral("DROP TABLE usuario"),
            QStringLiteral("Table '%1.usuario' doesn't exist"), true, false},
        OpenCase {"MissingOrdemServico", QStringLiteral("DROP TABLE ordem_servico"),
            QStringLiteral("Table '%1.ordem_servico' doesn't exist"), true, true},
        OpenCase {"MissingColumn", QStringLiteral("ALTER TABLE produto DROP COLUMN nome"),
            QStringLiteral("Unknown column 'produto.nome' in 'SELECT'"), true, true},
        OpenCase {"DateTimeClosingDate",
            QStringLiteral("ALTER TABLE ordem_servico MODIFY data_encerrado DATETIME"),
            QStringLiteral(
                "qordem: type mismatch for field 'qordemencerrado': column 'encerrado' is DATETIME, expected "
                "a date"),
            true, true},
        OpenCase {"BigintCustomerCode", QStringLiteral("ALTER TABLE cliente MODIFY codigo BIGINT NOT NULL"),
            QStringLiteral(
                "qordem: type mismatch for field 'qordemcodigo': column 'codigo' is BIGINT, expected a "
                "32-bit integer"),
            true, true},
        OpenCase {"NullInARequiredField",
            QStringLiteral(
                "ALTER TABLE parametros MODIFY razao VARCHAR(50) NULL; UPDATE parametros SET razao = NULL"),
            QStringLiteral(
                "qparametros: field 'qparametrosrazao' is required, but column 'razao' holds NULL"),
            false, false}),
    RowName());

TEST_F(ErpDatabaseTest, AFailedStatementRaisesTheServerText)
{
    connect();
    erp.sql().execute(QStringLiteral("DROP TABLE agenda"));
    try {
        db.InserirAgenda(1, QStringLiteral("BOMBA"), QDate(2017, 4, 27), 5, 1, 1);
        FAIL() << "inserted";
    } catch (const DbError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Table '%1.agenda' doesn't exist").arg(erp.database()));
    }
    EXPECT_THROW(db.MarcarOrdensComunicadas(1, QDate()), DbError);
    db.con.Disconnect();
    EXPECT_THROW(db.MarcarOrdensComunicadas(1, QDate(2017, 4, 27)), DbError);
}

// The run's lock is one per ERP database on a server, held by a connection and free again once it is
// given back or the connection ends, so that a copy that stopped cannot keep the others out.
TEST_F(ErpDatabaseTest, TheRunLockKeepsASecondCopyOfTheSameErpOut)
{
    connect();
    ErpDatabase other {brazil};
    other.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    ErpFixture otherErp;
    ErpDatabase otherErpsRun {brazil};
    otherErpsRun.ConectarBanco(
        otherErp.host(), otherErp.database(), otherErp.portText(), otherErp.user(), otherErp.password());

    ASSERT_TRUE(db.tryLockRun());
    EXPECT_FALSE(other.tryLockRun());
    EXPECT_TRUE(otherErpsRun.tryLockRun()) << "another ERP on the same server is not held up";

    db.unlockRun();
    EXPECT_TRUE(other.tryLockRun());
    EXPECT_FALSE(db.tryLockRun());

    // The server lets go of a closed connection's locks once it has seen the connection end, a moment
    // after the client has.
    other.con.Disconnect();
    bool taken = false;
    for (QDeadlineTimer limit(5000); !taken && !limit.hasExpired(); QThread::msleep(20))
        taken = db.tryLockRun();
    EXPECT_TRUE(taken);
    // Unlocking without a connection is no error: the lock went with it.
    db.con.Disconnect();
    db.unlockRun();
}

// ---- What a run needs when things go wrong

// The note of a delivered letter must always fit agenda.observacao under strict SQL mode: cut to the
// column's length, "?" for a character its character set lacks; any other note as the template gives it.
struct NoteCase {
    const char* name;
    QString column; // the column's definition
    QString produto;
    // The stored note from the template's note; nothing: the template's note unchanged.
    std::function<QString(const QString&)> expected;
    friend void PrintTo(const NoteCase& row, std::ostream* out) { printRowName(row, out); }
};

class ErpDatabaseNote : public ErpDatabaseTest, public testing::WithParamInterface<NoteCase> { };

TEST_P(ErpDatabaseNote, FitsTheColumnWhateverTheProductName)
{
    const NoteCase& row = GetParam();
    erp.sql().execute(QStringLiteral("ALTER TABLE agenda MODIFY observacao %1").arg(row.column));
    ASSERT_TRUE(erp.sql()
            .value(QStringLiteral("SELECT @@GLOBAL.sql_mode"))
            .contains(QStringLiteral("STRICT_TRANS_TABLES")));
    connect();
    db.lerColunaObservacao();
    const QString note
        = QStringLiteral("Equipamento: ") + row.produto + QStringLiteral(" data ultima revisão: 27/04/2017 ");
    const QString expected = row.expected ? row.expected(note) : note;
    EXPECT_EQ(db.notaAgenda(row.produto, QDate(2017, 4, 27)), expected);
    db.InserirAgenda(1, row.produto, QDate(2017, 4, 27), 5, 1, 1);
    EXPECT_EQ(agendaNote(), expected);
}

QString withoutAstral(QString text)
{
    return text.replace(QStringLiteral("\U0001F680"), QStringLiteral("?"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseNote,
    testing::Values(NoteCase {"ordinary_latin1_varchar", QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
                        QStringLiteral("CÂMARA FRIA \"ÇÃO\" \\ 10%"), {}},
        NoteCase {"ordinary_utf8mb4_text", QStringLiteral("TEXT CHARACTER SET utf8mb4"),
            QStringLiteral("BOMBA \U0001F680 Ω"), {}},
        NoteCase {"long_latin1_varchar", QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
            QString(10000, u'A'), [](const QString& note) { return note.left(255); }},
        NoteCase {"long_utf8mb4_varchar", QStringLiteral("VARCHAR(255) CHARACTER SET utf8mb4"),
            QString(10000, u'Ç'), [](const QString& note) { return note.left(255); }},
        NoteCase {"astral_in_latin1", QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
            QStringLiteral("BOMBA \U0001F680 X"), withoutAstral},
        NoteCase {"astral_in_utf8mb3", QStringLiteral("TEXT CHARACTER SET utf8mb3"),
            QStringLiteral("BOMBA \U0001F680 Ω"), withoutAstral},
        NoteCase {"greek_in_latin1", QStringLiteral("TEXT CHARACTER SET latin1"), QStringLiteral("BOMBA Ω"),
            [](QString note) { return note.replace(u'Ω', u'?'); }},
        NoteCase {"long_astral_in_latin1", QStringLiteral("VARCHAR(255) CHARACTER SET latin1"),
            QString(100, u'B') + QStringLiteral("\U0001F680") + QString(10000, u'C'),
            [](const QString& note) { return withoutAstral(note).left(255); }},
        // A TEXT column holds 65,535 bytes, not characters: two-byte letters are cut at half as many.
        NoteCase {"text_measured_in_bytes", QStringLiteral("TEXT CHARACTER SET utf8mb4"),
            QString(40000, u'Ç'), [](const QString& note) { return note.left(13 + 32761); }}),
    RowName());

// A letter an earlier run delivered is recorded as that run would have recorded it, dated with the
// moment of delivery, and never twice: not when the insert ran but its answer was lost, nor when the
// letter's own run recorded it after all.
TEST_F(ErpDatabaseTest, RecordingADeliveredLetterLaterWritesOneRowDatedWithTheDelivery)
{
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA"), QStringLiteral("a@x.test"), 1, QStringLiteral("BOMBA A"), 400);
    const QDate encerrado = erp.daysAgo(400);
    connect();
    db.lerColunaObservacao();
    // Yesterday, as the server's clock and time zone tell it.
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(erp.sql()
            .value(QStringLiteral(
                "SELECT UNIX_TIMESTAMP(CURRENT_DATE - INTERVAL 1 DAY + INTERVAL '23:59:30' HOUR_SECOND)"))
            .toLongLong());

    EXPECT_TRUE(db.RegistrarEntregue(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3, moment));
    EXPECT_FALSE(db.RegistrarEntregue(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3, moment));
    const QList<QStringList> rows
        = erp.sql().rows(QStringLiteral("SELECT cliente, data = CURRENT_DATE - INTERVAL 1 DAY, data_agenda = "
                                        "data, hora_agenda, usuario, ativo, "
                                        "observacao, historico, empresa FROM agenda"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(),
        QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("23:59:30"), QStringLiteral("5"), QStringLiteral("S"),
            QStringLiteral("Equipamento: BOMBA A data ultima revisão: %1 ")
                .arg(encerrado.toString(QStringLiteral("dd/MM/yyyy"))),
            QStringLiteral("7"), QStringLiteral("3")}));
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 1);

    // Recorded by its own run today (the statement ran after the client gave up on it): no second row.
    erp.sql().execute(QStringLiteral("DELETE FROM agenda"));
    db.InserirAgenda(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3);
    EXPECT_FALSE(db.RegistrarEntregue(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3, moment));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 1);
    // A row of an earlier reminder of the same equipment, from before the delivery, is another letter's.
    erp.sql().execute(QStringLiteral("UPDATE agenda SET data = CURRENT_DATE - INTERVAL 400 DAY"));
    EXPECT_TRUE(db.RegistrarEntregue(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3, moment));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 2);
}

// The row the insert wrote carries the server's date; the moment of delivery is the program's clock.
// However far apart the two clocks are, the row is found by the reminder it records, and a row of the
// same note from the closing day or before is not this letter's.
struct ClockCase {
    const char* name;
    int programAheadDays; // the program's clock against the server's
    int rowDaysAfterClosing; // the existing row's date, from the closing date; -1: no row
    bool inserted;
    friend void PrintTo(const ClockCase& row, std::ostream* out) { printRowName(row, out); }
};

class ErpDatabaseClocks : public ErpDatabaseTest, public testing::WithParamInterface<ClockCase> { };

TEST_P(ErpDatabaseClocks, TheReminderIsRecordedOnceWhateverTheClocks)
{
    const ClockCase& row = GetParam();
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA"), QStringLiteral("a@x.test"), 1, QStringLiteral("BOMBA A"), 400);
    const QDate encerrado = erp.daysAgo(400);
    connect();
    db.lerColunaObservacao();
    if (row.rowDaysAfterClosing >= 0) {
        db.InserirAgenda(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3);
        erp.sql().execute(QStringLiteral("UPDATE agenda SET data = CURRENT_DATE - INTERVAL %1 DAY")
                .arg(400 - row.rowDaysAfterClosing));
    }
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(
        erp.sql().value(QStringLiteral("SELECT UNIX_TIMESTAMP()")).toLongLong())
                                 .addDays(row.programAheadDays);
    EXPECT_EQ(db.RegistrarEntregue(1, QStringLiteral("BOMBA A"), encerrado, 5, 7, 3, moment), row.inserted);
    EXPECT_EQ(
        erp.count(QStringLiteral("agenda")), (row.rowDaysAfterClosing >= 0 ? 1 : 0) + (row.inserted ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseClocks,
    testing::Values(ClockCase {"ProgramTwoDaysAhead", 2, 400, false},
        ClockCase {"ProgramTwoDaysBehind", -2, 400, false},
        ClockCase {"ProgramAWeekAheadRowYesterday", 7, 399, false},
        ClockCase {"RowOnTheClosingDayIsAnotherLetters", 2, 0, true}, ClockCase {"NoRowYet", 2, -1, true}),
    RowName());

// The server drops a connection (idle past wait_timeout, a restart): the run tells, connects again
// with the same settings and takes its lock again; another copy that took the lock meanwhile keeps it.
TEST_F(ErpDatabaseTest, ALostConnectionIsToldAndMadeAgainWithTheLock)
{
    connect();
    ASSERT_TRUE(db.tryLockRun());
    EXPECT_TRUE(db.conexaoViva());
    const QString id = erp.sql().value(
        QStringLiteral("SELECT id FROM information_schema.PROCESSLIST WHERE db = %1 AND user = %2")
            .arg(erp.sql().quote(erp.database()), erp.sql().quote(erp.user())));
    erp.sql().execute(QStringLiteral("KILL %1").arg(id));
    EXPECT_FALSE(db.conexaoViva());
    db.reconectar();
    EXPECT_TRUE(db.conexaoViva());
    // As a run does: the server gives the dead session's lock back only once it has ended that session,
    // which over TLS can take a moment after the KILL.
    ASSERT_TRUE(db.tryLockRun(std::chrono::seconds(10)));

    ErpDatabase other {brazil};
    other.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    EXPECT_FALSE(other.tryLockRun());
    // The server drops the run's connection again; the other copy takes the lock meanwhile.
    erp.sql().execute(QStringLiteral("KILL %1").arg(erp.sql().value(QStringLiteral(
        "SELECT id FROM information_schema.PROCESSLIST WHERE db = %1 AND user = %2 ORDER BY id LIMIT 1")
            .arg(erp.sql().quote(erp.database()), erp.sql().quote(erp.user())))));
    bool taken = false;
    for (QDeadlineTimer limit(5000); !taken && !limit.hasExpired(); QThread::msleep(20))
        taken = other.tryLockRun();
    ASSERT_TRUE(taken);
    EXPECT_FALSE(db.conexaoViva());
    db.reconectar();
    EXPECT_FALSE(db.tryLockRun());
}

// Two front desks with other regional settings write the closing date of the note with other
// separators ("05/03/2024", "05.03.2024", "05-03-2024"); each recognises the other's row, whole or cut
// to a short column, and writes no second one. The note itself stays as each desk writes it.
struct DeskCase {
    const char* name;
    QLocale writer;
    QLocale reader;
    QString column {}; // agenda.observacao's definition; empty: the schema's
    QString produto = QStringLiteral("BOMBA A");
    friend void PrintTo(const DeskCase& row, std::ostream* out) { printRowName(row, out); }
};

class ErpDatabaseDesks : public ErpDatabaseTest, public testing::WithParamInterface<DeskCase> { };

TEST_P(ErpDatabaseDesks, RecogniseEachOthersAgendaRow)
{
    const DeskCase& row = GetParam();
    ASSERT_NE(platform::regional::dateSeparator(row.writer), platform::regional::dateSeparator(row.reader));
    erp.addCustomerWithOrder(1, QStringLiteral("ALFA"), QStringLiteral("a@x.test"), 1, row.produto, 400);
    if (!row.column.isEmpty())
        erp.sql().execute(QStringLiteral("ALTER TABLE agenda MODIFY observacao %1").arg(row.column));
    const QDate encerrado = erp.daysAgo(400);
    ErpDatabase writer {row.writer};
    writer.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    writer.lerColunaObservacao();
    writer.InserirAgenda(1, row.produto, encerrado, 5, 7, 3);
    const QString written = agendaNote();

    ErpDatabase reader {row.reader};
    reader.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    reader.lerColunaObservacao();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(reader.RegistrarEntregue(1, row.produto, encerrado, 5, 7, 3, now));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 1);
    EXPECT_EQ(agendaNote(), written);
    // Another product, or another closing date, of the same customer is another letter's row.
    EXPECT_TRUE(reader.RegistrarEntregue(1, row.produto + QStringLiteral("X"), encerrado, 5, 7, 3, now));
    EXPECT_TRUE(reader.RegistrarEntregue(1, row.produto, encerrado.addDays(-1), 5, 7, 3, now));
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, ErpDatabaseDesks,
    testing::Values(DeskCase {"SlashThenDot", brazil, QLocale(QLocale::German, QLocale::Germany)},
        DeskCase {"DotThenSlash", QLocale(QLocale::German, QLocale::Germany), brazil},
        DeskCase {"SlashThenHyphen", brazil, QLocale(QLocale::Dutch, QLocale::Netherlands)},
        // Cut inside the date: "...revisão: 05/0".
        DeskCase {"CutInsideTheDate", brazil, QLocale(QLocale::German, QLocale::Germany),
            QStringLiteral("VARCHAR(60) CHARACTER SET latin1"), QString(21, u'P')},
        // A product name with the characters a LIKE pattern gives meaning to.
        DeskCase {"PatternCharactersInTheName", QLocale(QLocale::German, QLocale::Germany), brazil, {},
            QStringLiteral("100% _A_ !B\\C")}),
    RowName());

// The ERP's identity is made once, by whichever computer comes first, and kept; another ERP on the same
// server has another.
TEST_F(ErpDatabaseTest, TheErpsIdentityIsMadeOnceAndKept)
{
    connect();
    const QString identity = db.identidadeErp().value_or(QString());
    EXPECT_EQ(identity.size(), 36) << identity.toStdString();
    ErpDatabase other {brazil};
    other.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    EXPECT_EQ(other.identidadeErp(), identity);
    EXPECT_EQ(erp.count(QStringLiteral("remetron_erp_identity")), 1);
    EXPECT_EQ(erp.erpIdentity(), identity);

    ErpFixture otherErp;
    ErpDatabase otherErpsRun {brazil};
    otherErpsRun.ConectarBanco(
        otherErp.host(), otherErp.database(), otherErp.portText(), otherErp.user(), otherErp.password());
    EXPECT_NE(otherErpsRun.identidadeErp().value_or(identity), identity);
    // What a letter of a shared former journal needs to be this ERP's: its customer's order, closed on
    // its date, of its product.
    erp.addCustomerWithOrder(
        1, QStringLiteral("ALFA"), QStringLiteral("a@x.test"), 1, QStringLiteral("BOMBA A"), 400);
    EXPECT_TRUE(db.cartaDesteErp(1, QStringLiteral("BOMBA A"), erp.daysAgo(400)));
    EXPECT_FALSE(db.cartaDesteErp(1, QStringLiteral("BOMBA B"), erp.daysAgo(400)));
    EXPECT_FALSE(db.cartaDesteErp(1, QStringLiteral("BOMBA A"), erp.daysAgo(401)));
    EXPECT_FALSE(db.cartaDesteErp(2, QStringLiteral("BOMBA A"), erp.daysAgo(400)));
    EXPECT_FALSE(otherErpsRun.cartaDesteErp(1, QStringLiteral("BOMBA A"), erp.daysAgo(400)));
}

// Without the table and the grants to make it, the ERP has no identity, and the run says why; a fault
// that passes (a lost connection) is no answer to which journal is the ERP's, and raises.
TEST(ErpDatabaseIdentity, IsNoneWithoutTheTableAndNeverGuessedOnAPassingFault)
{
    ErpFixture erp;
    const QString user = QStringLiteral("remetron_sem_tabela");
    const QString password = QStringLiteral("Sem-7w!pw");
    erp.sql().execute(
        QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'; CREATE USER %1@'127.0.0.1' IDENTIFIED "
                       "BY %2; GRANT SELECT ON `%3`.agenda TO %1@'127.0.0.1'")
            .arg(erp.sql().quote(user), erp.sql().quote(password), erp.database()));
    ErpDatabase db {brazil};
    db.ConectarBanco(erp.host(), erp.database(), erp.portText(), user, password);
    QString why;
    EXPECT_EQ(db.identidadeErp(&why), std::nullopt);
    EXPECT_TRUE(why.contains(QStringLiteral("denied"))) << why.toStdString();

    const QString id
        = erp.sql().value(QStringLiteral("SELECT id FROM information_schema.PROCESSLIST WHERE user = %1")
                .arg(erp.sql().quote(user)));
    erp.sql().execute(QStringLiteral("KILL %1").arg(id));
    EXPECT_THROW(db.identidadeErp(&why), DbError);
}

// A connection a NAT or a firewall dropped unseen (a proxy stops forwarding it, without a close) still
// holds the run's lock on the server. Connected again, the run finds its own lost connection holding
// it, ends it, under the documented grants alone (a login may end its own connections), and takes
// the lock; another copy's lock is never taken so.
TEST(ErpDatabaseLostConnection, TheRunEndsItsOwnUnseenLostConnectionUnderTheDocumentedGrants)
{
    ErpFixture erp;
    const QString user = QStringLiteral("remetron_kill");
    const QString password = QStringLiteral("Kill-7w!pw");
    erp.sql().execute(QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(erp.sql().quote(user)));
    DocumentedGrants::apply(erp.sql(), erp.database(), QStringLiteral("127.0.0.1"), user, password);
    TcpProxy proxy(erp.host(), erp.server().port());
    ErpDatabase db {brazil};
    db.con.setTimeouts(std::chrono::seconds(5), std::chrono::seconds(2), std::chrono::seconds(2));
    db.ConectarBanco(proxy.host(), erp.database(), QString::number(proxy.port()), user, password);
    ASSERT_TRUE(db.tryLockRun());
    const qint64 lost = db.conexaoDoBloqueio();
    ASSERT_GT(lost, 0);
    const QString lockName
        = QStringLiteral("LEFT(CONCAT('remetron.lembretes.', %1), 64)").arg(erp.sql().quote(erp.database()));
    EXPECT_EQ(erp.sql().value(QStringLiteral("SELECT IS_USED_LOCK(%1)").arg(lockName)).toLongLong(), lost);

    ASSERT_EQ(proxy.blackHole(), 1);
    EXPECT_FALSE(db.conexaoViva());
    db.reconectar();
    EXPECT_FALSE(db.tryLockRun()) << "the server still holds it for the lost connection";
    EXPECT_EQ(db.donoDoBloqueio(), ErpDatabase::DonoDoBloqueio::ConexaoPerdida);
    db.encerrarConexaoPerdida();
    EXPECT_TRUE(db.tryLockRun(std::chrono::seconds(5)));
    EXPECT_NE(db.conexaoDoBloqueio(), lost);

    // Lost again; this time another copy holds the lock when the run is back: it is that copy's.
    ASSERT_EQ(proxy.blackHole(), 1);
    EXPECT_FALSE(db.conexaoViva());
    erp.sql().execute(QStringLiteral("KILL CONNECTION %1").arg(db.conexaoDoBloqueio()));
    SqlSession otherCopy = erp.server().userSession(erp.database());
    bool taken = false;
    for (QDeadlineTimer limit(5000); !taken && !limit.hasExpired(); QThread::msleep(20))
        taken = otherCopy.value(QStringLiteral("SELECT GET_LOCK(%1, 0)").arg(lockName)) == QLatin1String("1");
    ASSERT_TRUE(taken);
    db.reconectar();
    EXPECT_FALSE(db.tryLockRun());
    EXPECT_EQ(db.donoDoBloqueio(), ErpDatabase::DonoDoBloqueio::Outro);
}

// After a restart the server numbers its connections from the start again: a connection of another
// copy may carry the number the run's lost connection had. That one's lock is another copy's, and a
// login could not end it anyway.
TEST(ErpDatabaseLostConnection, ANumberReusedAfterARestartIsAnotherCopys)
{
    MariaDbServer server;
    ErpFixture erp(ErpFixture::Charset::Latin1, server);
    ErpDatabase db {brazil};
    db.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    ASSERT_TRUE(db.tryLockRun());
    const qint64 lost = db.conexaoDoBloqueio();
    // Time enough for the start, as the server counts it in whole seconds, to tell the two apart.
    QThread::msleep(3500);
    server.restart();
    erp.reconnect();
    const QString lockName
        = QStringLiteral("LEFT(CONCAT('remetron.lembretes.', %1), 64)").arg(erp.sql().quote(erp.database()));
    std::list<SqlSession> sessions;
    while (sessions.size() < 200) {
        SqlSession& session = sessions.emplace_back(server.rootSession(erp.database()));
        const qint64 id = session.value(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
        if (id > lost)
            GTEST_SKIP() << "the server gave no connection the number " << lost << " again";
        if (id == lost) {
            ASSERT_EQ(
                session.value(QStringLiteral("SELECT GET_LOCK(%1, 0)").arg(lockName)), QStringLiteral("1"));
            break;
        }
    }
    db.reconectar();
    EXPECT_FALSE(db.tryLockRun());
    EXPECT_EQ(db.donoDoBloqueio(), ErpDatabase::DonoDoBloqueio::Outro);
    EXPECT_THROW(db.encerrarConexaoPerdida(), DbError);
}

// A server that stops answering holds a statement for the read limit once, not three times over.
TEST(ErpDatabaseFrozen, AStatementWaitsNoLongerThanTheReadLimit)
{
    MariaDbServer server;
    ErpFixture erp(ErpFixture::Charset::Latin1, server);
    ErpDatabase db {brazil};
    EXPECT_LE(platform::DbConnection::defaultReadTimeout, std::chrono::seconds(60));
    EXPECT_LE(platform::DbConnection::defaultWriteTimeout, std::chrono::seconds(60));
    db.con.setTimeouts(std::chrono::seconds(5), std::chrono::seconds(2), std::chrono::seconds(2));
    db.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    server.freeze();
    QElapsedTimer waited;
    waited.start();
    bool failed = false;
    try {
        db.MarcarOrdensComunicadas(1, QDate(2017, 4, 27));
    } catch (const DbError& error) {
        failed = true;
        EXPECT_EQ(error.code(), 2013u) << error.message().toStdString();
    }
    const qint64 elapsed = waited.elapsed();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(db.conexaoViva());
    server.thaw();
    EXPECT_GE(elapsed, 1900);
    EXPECT_LT(elapsed, 3500) << "the client retried the read";
}

} // namespace
