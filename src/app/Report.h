#pragma once

#include <QString>

class QTextStream;

// The lines --check, --preview and --send-test print: headings at the margin, and under them one line
// per finding, labelled ok, note, WARNING or FAILED (in the reader's language), each on one line.
class Report {
public:
    explicit Report(QTextStream& out);

    void heading(const QString& text);
    void ok(const QString& text);
    void note(const QString& text);
    void warning(const QString& text);
    // Counts a problem.
    void failed(const QString& text);
    // A line under the last one, indented past the labels.
    void detail(const QString& text);
    int problems() const { return m_problems; }

    // A server's text may hold line breaks (the run's box shows them): here they separate parts.
    static QString oneLine(const QString& text);

private:
    void line(const QString& label, const QString& text);

    QTextStream& m_out;
    int m_problems = 0;
};
