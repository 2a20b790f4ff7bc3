// The database login under exactly the grants the documents give, taken from them at test time: a
// letter's whole life (sent, recording refused, recorded later by the next run), and --check naming
// a privilege the login lacks.
#include "DocumentedGrants.h"
#include "ErpFixture.h"
#include "ProgramCopy.h"
#include "RowName.h"
#include "RunSettings.h"
#include "SmtpServer.h"
#include "TestCertificates.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QString loginUser = QStringLiteral("remetron");
const QString loginPassword = QStringLiteral("Grants-9q!pw");

struct Ended {
    int code = -1;
    QString output;
    friend std::ostream& operator<<(std::ostream& stream, const Ended& ended)
    {
        return stream << "exit " << ended.code << "\n" << ended.output.toStdString();
    }
};

class DocumentedLogin : public testing::Test {
protected:
    void SetUp() override
    {
        erp.sql().execute(
            QStringLiteral("DROP USER IF EXISTS %1@'127.0.0.1'").arg(erp.sql().quote(loginUser)));
        DocumentedGrants::apply(
            erp.sql(), erp.database(), QStringLiteral("127.0.0.1"), loginUser, loginPassword);
        erp.addParametros(QStringLiteral("RAZAO LTDA"), QStringLiteral("CENTRAL"));
        erp.addCustomerWithOrder(
            1, QStringLiteral("ALFA"), QStringLiteral("a@cliente.test"), 1, QStringLiteral("BOMBA"), 400);
        RunSettings settings(erp, smtp);
        settings.usuarioBanco = loginUser;
        settings.senhaBanco = loginPassword;
        program.folder().writeIni(settings.iniBytes());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            program.environment().remove(QString::fromLatin1(name));
        program.trustOnly(TestCertificates::shared().caFile());
        program.setClock(ProgramCopy::aWeekdayFromNow());
    }

    Ended run(const QStringList& arguments)
    {
        const std::unique_ptr<QProcess> process = program.start(arguments);
        Ended ended;
        if (!process->waitForFinished(60000)) {
            process->kill();
            process->waitForFinished(5000);
        }
        ended.output = QString::fromUtf8(process->readAll());
        ended.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        return ended;
    }

    QString revoke(const QString& privilege, const QString& table)
    {
        return QStringLiteral("REVOKE %1 ON `%2`.%3 FROM %4@'127.0.0.1'")
            .arg(privilege, erp.database(), table, erp.sql().quote(loginUser));
    }

    ErpFixture erp;
    SmtpServer smtp;
    ProgramCopy program;
};

TEST_F(DocumentedLogin, RecordsADeliveredLetterWhoseRecordingWasRefusedAtTheNextRun)
{
    const Ended check = run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 0) << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("the account holds every privilege a run needs")))
        << check;

    // The agenda refuses the row: the letter is delivered, not recorded.
    erp.sql().execute(revoke(QStringLiteral("INSERT"), QStringLiteral("agenda")));
    const Ended refused = run({QStringLiteral("--unattended")});
    EXPECT_EQ(refused.code, 4) << refused;
    EXPECT_EQ(smtp.messages().size(), 1);
    EXPECT_EQ(erp.count(QStringLiteral("agenda")), 0);
    // The login gave the ERP its identity, which names the journal.
    EXPECT_EQ(erp.count(QStringLiteral("remetron_erp_identity")), 1);
    EXPECT_FALSE(refused.output.contains(QStringLiteral("remetron_erp_identity cannot be used"))) << refused;

    // The documented grants again: the next run records it from the journal, and sends nothing.
    DocumentedGrants::apply(
        erp.sql(), erp.database(), QStringLiteral("127.0.0.1"), loginUser, loginPassword, false);
    const Ended later = run({QStringLiteral("--unattended")});
    EXPECT_EQ(later.code, 0) << later;
    EXPECT_TRUE(later.output.contains(QStringLiteral("recorded later from the journal"))) << later;
    EXPECT_EQ(smtp.messages().size(), 1);
    EXPECT_EQ(erp.count(QStringLiteral("agenda"), QStringLiteral("cliente = 1")), 1);
    EXPECT_EQ(erp.count(QStringLiteral("ordem_servico"), QStringLiteral("comunicadorevisao = 'S'")), 1);
}

struct MissingRow {
    const char* name;
    const char* privilege;
    const char* table;
    friend void PrintTo(const MissingRow& row, std::ostream* out) { printRowName(row, out); }
};

class MissingPrivilege : public DocumentedLogin, public testing::WithParamInterface<MissingRow> { };

TEST_P(MissingPrivilege, IsNamedByCheck)
{
    const MissingRow& row = GetParam();
    erp.sql().execute(revoke(QString::fromLatin1(row.privilege), QString::fromLatin1(row.table)));
    const Ended check = run({QStringLiteral("--check")});
    EXPECT_EQ(check.code, 1) << check;
    EXPECT_TRUE(check.output.contains(QStringLiteral("FAILED    the account lacks the %1 privilege on %2.%3")
            .arg(QString::fromLatin1(row.privilege), erp.database(), QString::fromLatin1(row.table))))
        << check;
    EXPECT_EQ(check.output.count(QStringLiteral("the account lacks")), 1) << check;
    EXPECT_TRUE(smtp.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingPrivilege,
    testing::Values(MissingRow {"select_on_agenda_for_the_recovery", "SELECT", "agenda"},
        MissingRow {"insert_on_agenda", "INSERT", "agenda"},
        MissingRow {"update_on_ordem_servico", "UPDATE", "ordem_servico"},
        MissingRow {"select_on_parametros", "SELECT", "parametros"},
        MissingRow {"insert_on_the_erps_identity", "INSERT", "remetron_erp_identity"}),
    RowName());

} // namespace
