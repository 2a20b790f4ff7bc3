#include "app/RunLogFile.h"

#include "core/Translation.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The reader's language: these texts go to standard error alone.
QString systemError()
{
    return platform::systemErrorText(errno).reader();
}

// Holds an advisory lock of the file for the lifetime of the scope.
class FileLock {
public:
    explicit FileLock(int fd)
        : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~FileLock() { ::flock(m_fd, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

} // namespace

RunLogFile::RunLogFile(QString path, qint64 limit, int kept)
    : m_path(std::move(path))
    , m_limit(limit)
    , m_kept(kept < 1 ? 1 : kept)
{
}

RunLogFile::~RunLogFile()
{
    close();
}

QString RunLogFile::numbered(int number) const
{
    return m_path + u'.' + QString::number(number);
}

bool RunLogFile::open()
{
    close();
    const QByteArray name = QFile::encodeName(m_path);
    m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        const QString why = systemError();
        m_error = platform::inReaderLanguage("RunLogFile", "cannot open %1: %2").arg(m_path, why);
        return false;
    }
    // A file made by hand, or by an older copy, may be readable by others: it holds customers' names
    // and addresses.
    if (::fchmod(m_fd, 0600) != 0) {
        const QString why = systemError();
        m_error = platform::inReaderLanguage("RunLogFile", "cannot make %1 private: %2").arg(m_path, why);
        close();
        return false;
    }
    return true;
}

void RunLogFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Whether the open file is still the one the path names: another copy may have rotated it.
bool RunLogFile::isCurrent(struct stat& opened) const
{
    struct stat named {};
    const QByteArray name = QFile::encodeName(m_path);
    return ::fstat(m_fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void RunLogFile::rotate()
{
    for (int number = m_kept - 1; number >= 1; --number)
        ::rename(QFile::encodeName(numbered(number)).constData(),
            QFile::encodeName(numbered(number + 1)).constData());
    ::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(numbered(1)).constData());
}

bool RunLogFile::append(const QByteArray& line)
{
    if (m_fd < 0 && !open())
        return false;
    // Reopened at most twice: after a rotation by another copy, and after one of our own.
    for (int reopened = 0; reopened <= 2; ++reopened) {
        {
            const FileLock lock(m_fd);
            struct stat status {};
            bool reopen = !isCurrent(status);
            if (!reopen) {
                if (status.st_size > 0 && status.st_size + line.size() + 1 > m_limit) {
                    // Under the lock of the file being renamed: a copy waiting for it then finds it
                    // rotated.
                    rotate();
                    reopen = true;
                }
            }
            if (!reopen)
                return write(line + '\n');
        }
        if (!open())
            return false;
    }
    m_error
        = platform::inReaderLanguage("RunLogFile", "cannot keep %1 open: it is being renamed").arg(m_path);
    return false;
}

bool RunLogFile::write(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(m_fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = systemError();
            m_error = platform::inReaderLanguage("RunLogFile", "cannot write to %1: %2").arg(m_path, why);
            return false;
        }
        written += n;
    }
    return true;
}
