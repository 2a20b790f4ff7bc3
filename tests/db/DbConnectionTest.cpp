#include "db/DbConnection.h"

#include "QtPrinters.h"
#include "RowName.h"
#include "ScratchDatabase.h"
#include "TestAccount.h"
#include "db/DbError.h"
#include "db/DbField.h"
#include "db/DbQuery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The one text column "v" of a selection's first row.
QString selectText(DbConnection& con, const QString& sql)
{
    DbQuery query(con, QStringLiteral("q"));
    DbField v(query, QStringLiteral("v"), QStringLiteral("v"), DbFieldType::String);
    query.setSql({sql});
    query.Open();
    return v.asString();
}

void execute(DbConnection& con, const QString& sql)
{
    DbQuery query(con, QStringLiteral("q"));
    query.setSql({sql});
    query.ExecSQL();
}

std::chrono::milliseconds elapsedSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A port of 127.0.0.1 that accepts TCP connections (the kernel completes them) but never says a word,
// like a server that hangs before its greeting.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(DbConnection, ConnectsInAutoCommitWithUtf8mb4Throughout)
{
    ScratchDatabase db;
    DbConnection con;
    EXPECT_FALSE(con.Connected());
    connectTo(con, db);
    ASSERT_TRUE(con.Connected());
    EXPECT_EQ(selectText(con,
                  QStringLiteral("SELECT CONCAT_WS(',', @@character_set_client, @@character_set_connection, "
                                 "@@character_set_results, @@autocommit, DATABASE()) AS v")),
        QStringLiteral("utf8mb4,utf8mb4,utf8mb4,ON,") + db.name());
    // Over TCP to the port given, even where the host is "localhost" (the library would take its socket).
    DbConnection local;
    local.setHostName(QStringLiteral("localhost"));
    local.setPort(db.server().port());
    local.setDatabase(db.name());
    local.setUser(db.server().user());
    local.setPassword(db.server().password());
    local.Connect();
    EXPECT_TRUE(selectText(local,
        QStringLiteral("SELECT host AS v FROM information_schema.processlist WHERE id = CONNECTION_ID()"))
            .startsWith(QStringLiteral("127.0.0.1:")));
}

TEST(DbConnection, DisconnectClosesItsQueriesAndDoesNothingWhenNotConnected)
{
    ScratchDatabase db;
    DbConnection con;
    con.Disconnect(); // never connected
    connectTo(con, db);
    DbQuery first(con, QStringLiteral("first"));
    DbQuery second(con, QStringLiteral("second"));
    first.setSql({QStringLiteral("SELECT 1 AS v")});
    second.setSql({QStringLiteral("SELECT 2 AS v")});
    first.Open();
    second.Open();
    con.Disconnect();
    EXPECT_FALSE(con.Connected());
    EXPECT_FALSE(first.Active());
    EXPECT_FALSE(second.Active());
    con.Disconnect();
    EXPECT_THROW(first.Open(), DbError);
    con.Connect();
    first.Open();
    EXPECT_TRUE(first.Active());
}

struct ConnectFailure {
    const char* name;
    std::function<void(DbConnection&, const ScratchDatabase&)> spoil;
    unsigned int code;
    // The library's text; %1 is the port, %2 the database.
    QString message;
    bool prefixOnly = false;
    friend void PrintTo(const ConnectFailure& row, std::ostream* out) { printRowName(row, out); }
};

class DbConnectionFailure : public testing::TestWithParam<ConnectFailure> { };

TEST_P(DbConnectionFailure, CarriesTheLibraryTextAndLeavesNoConnection)
{
    const ConnectFailure& row = GetParam();
    ScratchDatabase db;
    DbConnection con;
    useTestAccount(con, db);
    row.spoil(con, db);
    const QString expected = QString(row.message)
                                 .replace(QStringLiteral("%1"), QString::number(con.port()))
                                 .replace(QStringLiteral("%2"), con.database());
    try {
        con.Connect();
        FAIL() << "connected";
    } catch (const DbError& error) {
        EXPECT_EQ(error.code(), row.code) << error.message().toStdString();
        if (row.prefixOnly) {
            EXPECT_TRUE(error.message().startsWith(expected)) << error.message().toStdString();
        } else {
            EXPECT_EQ(error.message(), expected);
        }
    }
    EXPECT_FALSE(con.Connected());
}

quint16 closedPort()
{
    SilentListener listener; // bound, then closed again: nothing listens there afterwards
    return static_cast<quint16>(listener.port());
}

INSTANTIATE_TEST_SUITE_P(Rows, DbConnectionFailure,
    testing::Values(
        ConnectFailure {"WrongPassword",
            [](DbConnection& c, const ScratchDatabase&) { c.setPassword(QStringLiteral("wrong")); }, 1045,
            QStringLiteral("access denied: Access denied for user 'erp'@'127.0.0.1' (using password: YES)")},
        ConnectFailure {"UnknownUser",
            [](DbConnection& c, const ScratchDatabase&) { c.setUser(QStringLiteral("nobody")); }, 1045,
            QStringLiteral(
                "access denied: Access denied for user 'nobody'@'127.0.0.1' (using password: YES)")},
        ConnectFailure {"UnknownDatabase",
            [](DbConnection& c, const ScratchDatabase& db) {
                c.setDatabase(db.name() + QStringLiteral("_missing"));
            },
            1049, QStringLiteral("database not found: Unknown database '%2'")},
        ConnectFailure {"ClosedPort",
            [](DbConnection& c, const ScratchDatabase&) { c.setPort(closedPort()); }, 2002,
            QStringLiteral("connection refused: Can't connect to server on '127.0.0.1' (115)")},
        ConnectFailure {"PortAboveRange", [](DbConnection& c, const ScratchDatabase&) { c.setPort(65536); },
            0, QStringLiteral("Invalid port number 65536: a port lies between 0 and 65535")},
        ConnectFailure {"NegativePort", [](DbConnection& c, const ScratchDatabase&) { c.setPort(-1); }, 0,
            QStringLiteral("Invalid port number -1"), true}),
    RowName());

TEST(DbConnection, AServerThatNeverAnswersFailsWithinTheConnectLimit)
{
    SilentListener listener;
    DbConnection con;
    con.setHostName(QStringLiteral("127.0.0.1"));
    con.setPort(listener.port());
    con.setUser(QStringLiteral("erp"));
    con.setTimeouts(1s, 1s, 1s);
    const auto start = std::chrono::steady_clock::now();
    try {
        con.Connect();
        ADD_FAILURE() << "connected";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("timed out: ")))
            << error.message().toStdString();
    }
    EXPECT_LT(elapsedSince(start), 5s);
    EXPECT_FALSE(con.Connected());
}

TEST(DbConnection, AStalledReplyFailsWithinTheReadLimitAndIsNotRetriedOnANewConnection)
{
    ScratchDatabase db;
    DbConnection con;
    con.setTimeouts(5s, 1s, 5s);
    connectTo(con, db);
    execute(con, QStringLiteral("SET @session_marker = 'first'"));
    const auto start = std::chrono::steady_clock::now();
    try {
        execute(con, QStringLiteral("SELECT SLEEP(6)"));
        FAIL() << "the stalled statement returned";
    } catch (const DbError& error) {
        EXPECT_EQ(error.code(), 2013u) << error.message().toStdString();
    }
    EXPECT_LT(elapsedSince(start), 5s);
    // No silent reconnect: the connection stays lost until the next Connect.
    EXPECT_THROW(selectText(con, QStringLiteral("SELECT @session_marker AS v")), DbError);
    con.Disconnect();
    con.Connect();
    EXPECT_EQ(selectText(con, QStringLiteral("SELECT CAST(@session_marker IS NULL AS CHAR) AS v")),
        QStringLiteral("1"));
}

TEST(DbConnection, AKilledConnectionIsNotReconnectedBehindTheProgramsBack)
{
    ScratchDatabase db;
    DbConnection con;
    connectTo(con, db);
    const QString id = selectText(con, QStringLiteral("SELECT CAST(CONNECTION_ID() AS CHAR) AS v"));
    db.sql().execute(QStringLiteral("KILL CONNECTION ") + id);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            execute(con, QStringLiteral("DO 1"));
            FAIL() << "statement " << attempt << " ran on a killed connection";
        } catch (const DbError& error) {
            EXPECT_TRUE(error.code() == 2006u || error.code() == 2013u || error.code() == 1927u)
                << error.code() << " " << error.message().toStdString();
        }
    }
}

// quoted() must give the server back exactly the text, whatever it holds and however the session
// treats backslashes.
struct QuotedText {
    const char* name;
    QString text;
    friend void PrintTo(const QuotedText& row, std::ostream* out) { printRowName(row, out); }
};

class DbConnectionQuoted : public testing::TestWithParam<QuotedText> { };

TEST_P(DbConnectionQuoted, TheServerReadsBackExactlyTheText)
{
    const QString& text = GetParam().text;
    ScratchDatabase db;
    DbConnection con;
    connectTo(con, db);
    const bool plain = !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\''))
        && !text.contains(QLatin1Char('\\')) && !text.contains(QChar(0)) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0x1a));
    for (const bool noBackslashEscapes : {false, true}) {
        execute(con,
            noBackslashEscapes
                ? QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')")
                : QStringLiteral("SET SESSION sql_mode = DEFAULT"));
        EXPECT_EQ(con.backslashEscapes(), !noBackslashEscapes);
        for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
            SCOPED_TRACE(testing::Message()
                << "NO_BACKSLASH_ESCAPES " << noBackslashEscapes << ", quote " << char(quote.unicode()));
            const QString literal = con.quoted(text, quote);
            if (plain) {
                EXPECT_EQ(literal, quote + text + quote);
            }
            EXPECT_EQ(selectText(con, QStringLiteral("SELECT ") + literal + QStringLiteral(" AS v")), text);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DbConnectionQuoted,
    testing::Values(QuotedText {"Plain", QStringLiteral("BOMBA X")},
        QuotedText {"Accented", QStringLiteral("Compressão Ação Çedilha àéîõü")},
        QuotedText {"OutsideLatin1", QStringLiteral("€ – 😀")},
        QuotedText {"DoubleQuote", QStringLiteral("Bomba 3/4\" inox")},
        QuotedText {"SingleQuote", QStringLiteral("D'Ávila")},
        QuotedText {"Backslash", QStringLiteral("C:\\bombas\\")},
        QuotedText {"BackslashBeforeQuote", QStringLiteral("x\\\" y \\' z")},
        QuotedText {"StatementBreakout", QStringLiteral("\"); DROP TABLE agenda; -- ")},
        QuotedText {"CommentMarks", QStringLiteral("a -- b # c /* d */")},
        QuotedText {"Nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b\"") + QChar(0)},
        QuotedText {"LineBreaksAndCtrlZ", QStringLiteral("a\r\nb\n") + QChar(0x1a)},
        QuotedText {"Percent", QStringLiteral("100% _x_ %s %1")},
        QuotedText {"Long", QString(500, QLatin1Char('"'))}),
    RowName());

TEST(DbConnection, QuotingNeedsAConnection)
{
    DbConnection con;
    EXPECT_THROW(con.quoted(QStringLiteral("x")), DbError);
}

} // namespace
