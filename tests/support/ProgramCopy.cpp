#include "ProgramCopy.h"

#include <QFile>

#include <stdexcept>

ProgramCopy::ProgramCopy()
{
    if (!QFile::copy(QStringLiteral(REMETRON_EXECUTABLE), executable()))
        throw std::runtime_error("cannot copy the executable");
    m_environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
    setLanguage(QStringLiteral("C.UTF-8"));
}

void ProgramCopy::setLanguage(const QString& locale)
{
    // All three, whatever the test's own environment holds: LC_ALL alone decides, and the other two
    // name the same locale for whatever reads them instead.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        m_environment.insert(QString::fromLatin1(name), locale);
    m_environment.remove(QStringLiteral("LANGUAGE"));
}

void ProgramCopy::trustOnly(const QString& caFile)
{
    m_environment.insert(QStringLiteral("SSL_CERT_FILE"), caFile);
    m_environment.remove(QStringLiteral("SSL_CERT_DIR"));
}

bool ProgramCopy::canSetClock()
{
    return QFile::exists(QStringLiteral(REMETRON_LIBFAKETIME));
}

void ProgramCopy::setClock(const QDateTime& moment)
{
    if (!canSetClock())
        throw std::runtime_error("libfaketime is missing: install faketime");
    m_environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(REMETRON_LIBFAKETIME));
    m_environment.insert(
        QStringLiteral("FAKETIME"), moment.toString(QStringLiteral("'@'yyyy-MM-dd hh:mm:ss")));
    // Under AddressSanitizer the preloaded library comes before the sanitizer's runtime.
    m_environment.insert(QStringLiteral("ASAN_OPTIONS"),
        m_environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
}

QDateTime ProgramCopy::aWeekdayFromNow()
{
    QDateTime moment = QDateTime::currentDateTime().addSecs(3600);
    while (moment.date().dayOfWeek() == Qt::Sunday)
        moment = moment.addDays(1);
    return moment;
}

std::unique_ptr<QProcess> ProgramCopy::start(
    const QStringList& arguments, QProcess::ProcessChannelMode channels) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(m_folder.path());
    process->setProcessChannelMode(channels);
    process->start(executable(), arguments);
    if (!process->waitForStarted(10000))
        throw std::runtime_error("the program did not start");
    return process;
}
