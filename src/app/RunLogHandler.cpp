#include "app/RunLogHandler.h"

#include "app/RunLogFile.h"
#include "platform/StateFolder.h"

#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringList>

#include <cerrno>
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

QStringList& secrets()
{
    static QStringList value;
    return value;
}

constexpr qsizetype shortestSecret = 6;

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

QString timestamp(const QDateTime& when)
{
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2")
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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

void RunLogHandler::hideSecret(const QString& secret)
{
    if (secret.size() < shortestSecret)
        return;
    const QMutexLocker lock(&mutex());
    if (!secrets().contains(secret))
        secrets().append(secret);
}

QByteArray RunLogHandler::formatLine(
    QtMsgType type, const char* category, const QString& message, const QDateTime& when, qint64 pid)
{
    QString text = escaped(message);
    for (const QString& secret : std::as_const(secrets()))
        text.replace(secret, QStringLiteral("***"));
    return (timestamp(when) + QStringLiteral(" [") + QString::number(pid) + QStringLiteral("] ")
        + QLatin1StringView(levelName(type)) + u' '
        + QString::fromUtf8(category && *category ? category : "default") + QStringLiteral(": ") + text)
        .toUtf8();
}

void RunLogHandler::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while a line is being written (by Qt, under the lock) would wait for that lock
    // for ever: it goes to standard error alone.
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
    handler->write(formatLine(
        type, context.category, message, QDateTime::currentDateTime(), static_cast<qint64>(::getpid())));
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
                QStringLiteral("The run log cannot be written: %1").arg(m_file->error()),
                QDateTime::currentDateTime(), static_cast<qint64>(::getpid()))
                + '\n');
    }
}
