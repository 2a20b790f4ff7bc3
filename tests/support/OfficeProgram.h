#pragma once

#include "ProgramCopy.h"
#include "RunSettings.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

class ErpFixture;
class SmtpServer;

// How a start of the program ended, and what it wrote: standard output and error merged into `output`,
// or apart (`output`, `errors`) when asked for.
struct Ended {
    bool ended = false;
    int code = -1;
    QString output;
    QString errors;
    friend std::ostream& operator<<(std::ostream& stream, const Ended& ended)
    {
        return stream << "exit " << ended.code << "\n"
                      << ended.output.toStdString() << ended.errors.toStdString();
    }
};

// The program beside its ERP.INI as an office sets it up for a test's servers: the office's own
// database login (all privileges on the test's database), the test CA trusted, a weekday clock, no
// display unless a case gives it one, and the English of the C.UTF-8 locale unless a case names another.
class OfficeProgram {
public:
    // The office's database login, named in ERP.INI; a password that no line may show.
    static const QString loginUser;
    static const QString loginPassword;

    OfficeProgram(ErpFixture& erp, const SmtpServer& smtp);

    RunSettings& settings() { return m_settings; }
    void writeIni() const { m_copy.folder().writeIni(m_settings.iniBytes()); }
    const ProgramCopy& copy() const { return m_copy; }
    ProgramCopy& copy() { return m_copy; }
    // The program's clock: it stands there from each start on.
    const QDateTime& now() const { return m_now; }
    // An attended start needs a platform: the offscreen one stands in for the desktop.
    void attended();
    QString log() const;

    std::unique_ptr<QProcess> start(const QStringList& arguments = {},
        QProcess::ProcessChannelMode channels = QProcess::MergedChannels) const;
    Ended wait(QProcess& process, int limit = 60000) const;
    Ended run(const QStringList& arguments = {QStringLiteral("--unattended")},
        QProcess::ProcessChannelMode channels = QProcess::MergedChannels) const;

    // Letters received per customer address.
    static QMap<QString, int> lettersPerCustomer(const SmtpServer& smtp);

    // Neither password is in any line the program wrote, to its log or its output.
    void expectNoPassword(const Ended& ended, const SmtpServer& smtp) const;

private:
    RunSettings m_settings;
    ProgramCopy m_copy;
    QDateTime m_now = ProgramCopy::aWeekdayFromNow();
};
