#pragma once

#include <QByteArray>
#include <QString>

class ErpFixture;
class SmtpServer;

// ERP.INI as an office fills it in for a run against a test's database and mail server: every key the
// program reads, the servers' own values to begin with. A test changes the fields its case is about
// before it writes the file.
struct RunSettings {
    RunSettings(const ErpFixture& erp, const SmtpServer& smtp);
    // For a mail server of the test's own making (a scripted one).
    RunSettings(const ErpFixture& erp, const QString& mailHost, quint16 mailPort, const QString& mailUser,
        const QString& mailPassword);

    // Codes other than the program's defaults (1 and 0), so that a run that ignored them shows.
    int empresa = 3;
    int usuario = 5;
    QString host;
    QString banco;
    QString porta;
    QString hostEmail;
    QString portaEmail;
    QString usuarioEmail;
    QString senhaEmail;
    // The test servers take STARTTLS on their one port.
    bool ssl = false;
    bool tls = true;
    QString assunto;
    QString titulo;
    QString rodape;
    // The program's own database login; left out of the file when empty (the built-in account).
    QString usuarioBanco;
    QString senhaBanco;
    // LIMITEMINUTO and LIMITEDIA; each left out of the file when empty.
    QString limiteMinuto;
    QString limiteDia;

    // The file: both sections, the keys in the program's order, CR LF line ends, UTF-8.
    QByteArray iniBytes() const;
};
