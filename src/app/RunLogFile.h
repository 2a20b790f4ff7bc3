#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The run log's file: lines appended to it, private to the user (0600), its size bounded by rotation.
// When a line would take the file past `limit` bytes, the file becomes "<path>.1" (an older "<path>.1"
// becomes "<path>.2", and so on up to "<path>.<kept>", the oldest being dropped) and a new file begins;
// so the log never takes more than about (kept + 1) * limit bytes.
//
// Two copies of the program may write at once (an autostart and a manual start): every line is one
// write in append mode under an advisory lock of the file, and a copy that finds the file rotated by
// the other reopens it, so lines are neither torn nor lost to a renamed file.
class RunLogFile {
public:
    static constexpr qint64 defaultLimit = 1024 * 1024;
    static constexpr int defaultKept = 3;

    explicit RunLogFile(QString path, qint64 limit = defaultLimit, int kept = defaultKept);
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    const QString& path() const { return m_path; }

    // Appends `line` and a line feed. Returns false when the file cannot be opened or written; the
    // reason is then in error(). Not thread-safe: the caller serialises.
    bool append(const QByteArray& line);
    const QString& error() const { return m_error; }

private:
    bool open();
    void close();
    // Whether the path still names the open file; `opened` is then the open file's status.
    bool isCurrent(struct stat& opened) const;
    void rotate();
    bool write(const QByteArray& bytes);
    QString numbered(int number) const;

    QString m_path;
    qint64 m_limit;
    int m_kept;
    int m_fd = -1;
    QString m_error;
};
