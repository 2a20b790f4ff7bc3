#include "app/RunLogHandler.h"

#include "app/RunLogFile.h"
#include "core/StateFolder.h"
#include "core/Translation.h"

#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace {

QMutex& mutex()
{
    static QMutex value;
    return value;
}

// The handler in charge; guarded by mutex().
RunLogHandler*& current()
{
    static RunLogHandler* value = nullptr;
    return value;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "unknown";
}

QString escaped(const QString& message)
{
    QString text;
    text.reserve(message.size());
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            text += QStringLiteral("\\\\");
        else if (u == u'\n')
            text += QStringLiteral("\\n");
        else if (u == u'\r')
            text += QStringLiteral("\\r");
        else if (u == u'\t')
            text += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            text += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

// The local time with its offset, through the C library rather than QDateTime, which formats by a
// pattern it parses anew at every line. tzset() follows a change of TZ as QDateTime did, and with TZ
// naming a file (as the program sets it) it reads that file once.
QString timestamp(const QDateTime& when)
{
    const qint64 msecs = when.toMSecsSinceEpoch();
    const qint64 secs = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    ::tzset();
    const time_t seconds = static_cast<time_t>(secs);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr)
        return when.toUTC().toString(Qt::ISODateWithMs);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
        static_cast<int>(msecs - secs * 1000), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QString::fromLatin1(text);
}

qint64 processId()
{
    static const qint64 id = static_cast<qint64>(::getpid());
    return id;
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

} // namespace

RunLogHandler::RunLogHandler(std::unique_ptr<RunLogFile> file, int errorFd)
    : m_file(std::move(file))
    , m_errorFd(errorFd)
{
    const QMutexLocker lock(&mutex());
    current() = this;
    m_previous = qInstallMessageHandler(&RunLogHandler::handle);
}

RunLogHandler::~RunLogHandler()
{
    const QMutexLocker lock(&mutex());
    qInstallMessageHandler(m_previous);
    current() = nullptr;
}

QString RunLogHandler::defaultPath(QString* error)
{
    const QString folder = platform::makeStateFolder(error);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/run.log");
}

QByteArray RunLogHandler::formatLine(
    QtMsgType type, const char* category, const QString& message, const QDateTime& when, qint64 pid)
{
    const QString text = escaped(message);
    return (timestamp(when) + QStringLiteral(" [") + QString::number(pid) + QStringLiteral("] ")
        + QLatin1StringView(levelName(type)) + u' '
        + QString::fromUtf8(category && *category ? category : "default") + QStringLiteral(": ") + text)
        .toUtf8();
}

void RunLogHandler::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while a line is being written (by Qt, under the lock) would wait for that lock
    // for ever: it goes to standard error alone.
    if (platform::isQtLocaleNotice(type, message))
        return;
    thread_local bool writing = false;
    if (writing) {
        writeAll(2, message.toUtf8() + '\n');
        return;
    }
    writing = true;
    const auto done = qScopeGuard([] { writing = false; });
    const QMutexLocker lock(&mutex());
    RunLogHandler* handler = current();
    if (!handler)
        return;
    handler->write(formatLine(type, context.category, message, QDateTime::currentDateTimeUtc(), processId()));
}

void RunLogHandler::write(const QByteArray& line)
{
    writeAll(m_errorFd, line + '\n');
    if (!m_file || m_fileFailed)
        return;
    if (!m_file->append(line)) {
        // Said once, on standard error only: the file is out of reach for the rest of this start.
        m_fileFailed = true;
        writeAll(m_errorFd,
            formatLine(QtWarningMsg, "remetron.app",
                platform::inReaderLanguage("RunLogHandler", "The run log cannot be written: %1")
                    .arg(m_file->error()),
                QDateTime::currentDateTimeUtc(), processId())
                + '\n');
    }
}
