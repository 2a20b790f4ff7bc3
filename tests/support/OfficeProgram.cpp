#include "OfficeProgram.h"

#include "ErpFixture.h"
#include "FileContents.h"
#include "SmtpServer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

const QString OfficeProgram::loginUser = QStringLiteral("oficina");
const QString OfficeProgram::loginPassword = QStringLiteral("Db-Pw-7f3k!oficina");

OfficeProgram::OfficeProgram(ErpFixture& erp, const SmtpServer& smtp)
    : m_settings(erp, smtp)
{
    erp.sql().execute(QStringLiteral("CREATE USER IF NOT EXISTS %1@'127.0.0.1' IDENTIFIED BY %2; "
                                     "GRANT ALL PRIVILEGES ON `%3`.* TO %1@'127.0.0.1'")
            .arg(erp.sql().quote(loginUser), erp.sql().quote(loginPassword), erp.database()));
    // No display and no runtime folder, as under a timer: --unattended needs neither, and no warning
    // about the runtime folder may reach the log.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        m_copy.environment().remove(QString::fromLatin1(name));
    m_copy.trustOnly(TestCertificates::shared().caFile());
    m_copy.setClock(m_now);
    m_settings.assunto = QStringLiteral("Revisão");
    m_settings.usuarioBanco = loginUser;
    m_settings.senhaBanco = loginPassword;
    writeIni();
}

void OfficeProgram::attended()
{
    m_copy.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

QString OfficeProgram::log() const
{
    return QString::fromUtf8(fileContents(m_copy.runLogPath()));
}

std::unique_ptr<QProcess> OfficeProgram::start(
    const QStringList& arguments, QProcess::ProcessChannelMode channels) const
{
    return m_copy.start(arguments, channels);
}

Ended OfficeProgram::wait(QProcess& process, int limit) const
{
    Ended ended;
    ended.ended = process.waitForFinished(limit);
    if (!ended.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ended.output = QString::fromUtf8(process.readAllStandardOutput());
    ended.errors = QString::fromUtf8(process.readAllStandardError());
    ended.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ended;
}

Ended OfficeProgram::run(const QStringList& arguments, QProcess::ProcessChannelMode channels) const
{
    const std::unique_ptr<QProcess> process = start(arguments, channels);
    return wait(*process);
}

QMap<QString, int> OfficeProgram::lettersPerCustomer(const SmtpServer& smtp)
{
    QMap<QString, int> count;
    for (const SmtpServer::Message& message : smtp.messages())
        ++count[message.rcptTos.first()];
    return count;
}

void OfficeProgram::expectNoPassword(const Ended& ended, const SmtpServer& smtp) const
{
    for (const QString& secret : {loginPassword, smtp.options().password}) {
        EXPECT_FALSE(log().contains(secret)) << log().toStdString();
        EXPECT_FALSE(ended.output.contains(secret)) << ended;
        EXPECT_FALSE(ended.errors.contains(secret)) << ended;
    }
}
