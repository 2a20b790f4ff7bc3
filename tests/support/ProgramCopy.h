#pragma once

#include "IniFolder.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// A copy of the program's executable in a folder of its own, which is where it looks for its ERP.INI,
// and the environment it is started with. Its state folder (delivery journals, run log) is its own
// too, made by the program when it first needs it: a shared one would let a later test, on a reused
// port, find an earlier test's journal. Everything else of the environment is the test's.
//
// Every failure throws std::runtime_error.
class ProgramCopy {
public:
    ProgramCopy();
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const IniFolder& folder() const { return m_folder; }
    QString executable() const { return m_folder.file(QStringLiteral("remetron")); }
    QString iniPath() const { return m_folder.iniPath(); }
    QString stateHome() const { return m_folder.file(QStringLiteral("state")); }
    QString runLogPath() const { return stateHome() + QStringLiteral("/remetron/run.log"); }
    QProcessEnvironment& environment() { return m_environment; }

    // The locale the program starts in: C.UTF-8 unless a test says otherwise, so that the lines it
    // writes are English whatever locale the tests run in (the locale picks their language).
    void setLanguage(const QString& locale);

    // Certificates are trusted as an OpenSSL client trusts a bundle named in the environment: the CAs
    // of `caFile` and no folder of them.
    void trustOnly(const QString& caFile);

    // The program's clock stands at `moment` from its start on, by libfaketime preloaded into the
    // program itself: the faketime command would put a process of its own between the test and the
    // program, which a kill would then not reach.
    void setClock(const QDateTime& moment);
    static bool canSetClock();
    // The first moment from an hour on that is not a Sunday: the run does nothing on a Sunday, and the
    // test certificates are valid from now on only.
    static QDateTime aWeekdayFromNow();

    // A new process of the program, started; the caller waits for it, or kills it.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {},
        QProcess::ProcessChannelMode channels = QProcess::MergedChannels) const;

private:
    IniFolder m_folder;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};
