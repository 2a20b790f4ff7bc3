// The customer selection over an ERP of realistic size: 100,000 customers with 1,000,000 service
// orders (indexed by customer, as an ERP has them), on a private MariaDB server. Prints the time to
// open qordem and the memory its fetched result holds, then the same with a composite index that
// an ERP could add for the selection's subqueries.
//
//   build/<dir>/bench/bench_erp_selection [customers] [orders]
#include "ErpFixture.h"
#include "MariaDbServer.h"
#include "core/Exception.h"
#include "run/ErpDatabase.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKilobytes(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Deterministic spreads: customers of ~1,000 products, 95% active, 90% with an address; orders 90%
// finished, 70% not yet communicated, closed up to about four years back, 2% without a date.
void fill(ErpFixture& erp, int customers, int orders)
{
    SqlSession& sql = erp.sql();
    const auto start = std::chrono::steady_clock::now();
    sql.execute(QStringLiteral("SET SESSION unique_checks = 0; SET SESSION foreign_key_checks = 0"));
    sql.execute(QStringLiteral(
        "INSERT INTO produto (codigo, nome) SELECT seq, CONCAT('PRODUTO ', UPPER(LEFT(MD5(seq), 6))) "
        "FROM seq_1_to_1000"));
    sql.execute(QStringLiteral("INSERT INTO cliente (codigo, razao, email, ativo) "
                               "SELECT seq, CONCAT(UPPER(LEFT(MD5(seq), 10)), ' LTDA'), "
                               "IF(seq % 10 = 0, '', CONCAT('cliente', seq, '@exemplo.com.br')), "
                               "IF(seq % 20 = 0, 'N', 'S') FROM seq_1_to_%1")
            .arg(customers));
    sql.execute(QStringLiteral(
        "INSERT INTO ordem_servico (cliente, produto, status, comunicadorevisao, data_abertura, "
        "data_encerrado) "
        "SELECT 1 + seq % %1, 1 + CRC32(CONCAT('p', seq)) % 1000, "
        "IF(CRC32(CONCAT('s', seq)) % 10 < 9, 'F', 'A'), "
        "IF(CRC32(CONCAT('c', seq)) % 10 < 7, 'N', 'S'), NULL, "
        "IF(CRC32(CONCAT('n', seq)) % 50 = 0, NULL, "
        "CURRENT_DATE - INTERVAL CRC32(CONCAT('d', seq)) % 1500 DAY) "
        "FROM seq_1_to_%2")
            .arg(customers)
            .arg(orders));
    sql.execute(QStringLiteral(
        "INSERT INTO parametros (razao, fantasia, boleto) VALUES ('EMPRESA LTDA', 'EMPRESA', 1)"));
    sql.execute(QStringLiteral("ANALYZE TABLE cliente, produto, ordem_servico"));
    std::printf("filled %d customers, %d orders in %.1f s\n", customers, orders, secondsSince(start));
}

void measure(ErpFixture& erp, const char* label)
{
    ErpDatabase db;
    db.ConectarBanco(erp.host(), erp.database(), erp.portText(), erp.user(), erp.password());
    for (int round = 1; round <= 2; ++round) {
        db.qordem.Close();
        const long rssBefore = statusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        db.AbrirConsultas(1);
        const double opened = secondsSince(start);
        const long peak = statusKilobytes("VmHWM");
        const long rssAfter = statusKilobytes("VmRSS");
        const auto walkStart = std::chrono::steady_clock::now();
        qint64 characters = 0;
        for (; !db.qordem.Eof(); db.qordem.Next())
            characters += db.qordemrazao.asString().size() + db.qordemnomeproduto.asString().size()
                + db.qordememail.asString().size() + db.qordemcodigo.asInteger() % 2
                + db.qordemencerrado.asDate().day() % 2;
        std::printf("%s, round %d: opened qordem in %.2f s, %llu rows; walked in %.3f s; "
                    "RSS %ld -> %ld kB (+%ld kB held), peak %ld kB\n",
            label, round, opened, static_cast<unsigned long long>(db.qordem.RecordCount()),
            secondsSince(walkStart), rssBefore, rssAfter, rssAfter - rssBefore, peak);
        std::fflush(stdout);
        if (characters < 0)
            std::printf("unreachable\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int orders = argc > 2 ? std::atoi(argv[2]) : 1000000;
    try {
        // A buffer pool that holds the whole data set, as on an ERP's server.
        MariaDbServer server(
            {QStringLiteral("--innodb-buffer-pool-size=1G"), QStringLiteral("--innodb-log-file-size=256M")});
        ErpFixture erp(ErpFixture::Charset::Latin1, server);
        fill(erp, customers, orders);
        measure(erp, "index on ordem_servico(cliente)");
        const auto start = std::chrono::steady_clock::now();
        erp.sql().execute(QStringLiteral("CREATE INDEX ordem_servico_revisao ON ordem_servico "
                                         "(cliente, status, comunicadorevisao, data_encerrado)"));
        std::printf("added index (cliente, status, comunicadorevisao, data_encerrado) in %.1f s\n",
            secondsSince(start));
        measure(erp, "with the composite index");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_erp_selection: %s\n", platform::messageOf(error).toUtf8().constData());
        return 1;
    }
    return 0;
}
