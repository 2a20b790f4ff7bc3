#pragma once

#include "MariaDbServer.h"
#include "ScratchDatabase.h"
#include "SqlSession.h"

#include <QDate>
#include <QString>

#include <optional>

// A fresh ERP database for one test on a MariaDB server (the binary's shared one by default): the
// tables of sql/erp_schema.sql in latin1 (as in an old ERP) or utf8mb4, and helpers that seed rows.
// Dates are relative to the server's CURRENT_DATE, as the selection sees them. The database is
// dropped with the fixture. Every failure throws std::runtime_error.
class ErpFixture {
public:
    enum class Charset { Latin1, Utf8mb4 };

    struct Customer {
        int codigo = 0;
        QString razao;
        std::optional<QString> email {}; // nothing: NULL
        QString ativo = QStringLiteral("S");
        QString opcao = QStringLiteral("CLIENTE");
        std::optional<int> usuario {};
    };

    struct Order {
        int cliente = 0;
        std::optional<int> produto {}; // nothing: NULL
        QString status = QStringLiteral("F");
        QString comunicadorevisao = QStringLiteral("N");
        // The closing date: so many days before the server's current date (negative: in the
        // future), or a fixed date; neither: NULL.
        std::optional<int> closedDaysAgo {};
        std::optional<QDate> closedOn {};
    };

    explicit ErpFixture(Charset charset = Charset::Latin1, MariaDbServer& server = MariaDbServer::shared());
    ErpFixture(const ErpFixture&) = delete;
    ErpFixture& operator=(const ErpFixture&) = delete;

    // The schema file, for scripts as well.
    static QString schemaPath();
    static QString characterSetName(Charset charset);

    MariaDbServer& server() const { return m_database.server(); }
    const QString& database() const { return m_database.name(); }
    // A session on the database as root, for seeding and for reading back.
    SqlSession& sql() { return m_database.sql(); }
    // A new session for sql(), after the server was restarted.
    void reconnect() { m_database.reconnect(); }
    // The test account's connection settings, as texts the way the program's settings hold them.
    QString host() const { return server().host(); }
    QString portText() const { return QString::number(server().port()); }
    QString user() const { return server().user(); }
    QString password() const { return server().password(); }

    void addCustomer(const Customer& customer);
    void addProduct(int codigo, const QString& nome);
    // Returns the order's code.
    int addOrder(const Order& order);
    void addParametros(
        const QString& razao, const std::optional<QString>& fantasia, std::optional<int> boleto = {});
    // An ERP user with its employee record in cliente (opcao 'FUNCIONARIO', code 900000 + codigo).
    void addUser(int codigo, const QString& login, const QString& email);

    // A customer with one order of one product (created when missing), as most cases need.
    void addCustomerWithOrder(int codigo, const QString& razao, const std::optional<QString>& email,
        int produto, const QString& nome, std::optional<int> closedDaysAgo);

    // The rows of a table, for counts and read-backs.
    int count(const QString& table, const QString& where = QStringLiteral("1"));

    // The ERP's identity as the program keeps it (remetron_erp_identity, as the documented grants
    // create it), given now when the ERP has none yet: what names its delivery journals.
    QString erpIdentity();

    // The server's CURRENT_DATE, and the date so many days before it.
    QDate today();
    QDate daysAgo(int days) { return today().addDays(-days); }

private:
    ScratchDatabase m_database;
};
