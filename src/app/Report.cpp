#include "app/Report.h"

#include <QCoreApplication>
#include <QTextStream>

Report::Report(QTextStream& out)
    : m_out(out)
{
}

void Report::heading(const QString& text)
{
    m_out << text << '\n' << Qt::flush;
}

void Report::ok(const QString& text)
{
    line(QCoreApplication::translate("Report", "ok"), text);
}

void Report::note(const QString& text)
{
    line(QCoreApplication::translate("Report", "note"), text);
}

void Report::warning(const QString& text)
{
    line(QCoreApplication::translate("Report", "WARNING"), text);
}

void Report::failed(const QString& text)
{
    ++m_problems;
    line(QCoreApplication::translate("Report", "FAILED"), text);
}

void Report::detail(const QString& text)
{
    m_out << QStringLiteral("            ") << oneLine(text) << '\n' << Qt::flush;
}

QString Report::oneLine(const QString& text)
{
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    flat.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    flat.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    return flat;
}

void Report::line(const QString& label, const QString& text)
{
    m_out << QStringLiteral("  %1 ").arg(label, -9) << oneLine(text) << '\n' << Qt::flush;
}
