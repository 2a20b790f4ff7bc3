#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <memory>

class RunLogFile;

// The run log: Qt's message handler while this object lives. Every message that Qt's logging lets
// through (the program's categories remetron.*, Qt's own warnings) becomes one line, written to the
// log file and to standard error, so that a systemd journal or the desktop session's log keeps it too:
//
//   2026-12-09T10:05:00.123-03:00 [4711] info remetron.run: <message>
//
// the local time with its offset from UTC (ISO 8601), the process, the level (debug, info, warning,
// critical, fatal), the category, and the message with its control characters escaped (a line break
// shows as \n), so that one record is always one line and a customer's name cannot forge another.
// No password, AUTH data or letter text is ever handed to the log: there is nothing to mask.
class RunLogHandler {
public:
    // `file` may be null: then standard error only. `errorFd` is where the copy goes (tests pass
    // their own).
    explicit RunLogHandler(std::unique_ptr<RunLogFile> file, int errorFd = 2);
    ~RunLogHandler();
    RunLogHandler(const RunLogHandler&) = delete;
    RunLogHandler& operator=(const RunLogHandler&) = delete;

    // The run log's file in the user's state folder (created private when missing), or an empty text
    // when that cannot be made (the reason in *error).
    static QString defaultPath(QString* error = nullptr);

    // One record as the log writes it, without its line end.
    static QByteArray formatLine(
        QtMsgType type, const char* category, const QString& message, const QDateTime& when, qint64 pid);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void write(const QByteArray& line);

    std::unique_ptr<RunLogFile> m_file;
    int m_errorFd;
    bool m_fileFailed = false;
    QtMessageHandler m_previous = nullptr;
};
