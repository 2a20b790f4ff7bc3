#include "RunSettings.h"

#include "ErpFixture.h"
#include "SmtpServer.h"

RunSettings::RunSettings(const ErpFixture& erp, const SmtpServer& smtp)
    : host(erp.host())
    , banco(erp.database())
    , porta(erp.portText())
    , hostEmail(smtp.host())
    , portaEmail(QString::number(smtp.port()))
    , usuarioEmail(smtp.options().user)
    , senhaEmail(smtp.options().password)
{
}

RunSettings::RunSettings(const ErpFixture& erp, const QString& mailHost, quint16 mailPort,
    const QString& mailUser, const QString& mailPassword)
    : host(erp.host())
    , banco(erp.database())
    , porta(erp.portText())
    , hostEmail(mailHost)
    , portaEmail(QString::number(mailPort))
    , usuarioEmail(mailUser)
    , senhaEmail(mailPassword)
{
}

QByteArray RunSettings::iniBytes() const
{
    QString keys;
    if (!usuarioBanco.isEmpty())
        keys = QStringLiteral("USUARIOBANCO=%1\r\nSENHABANCO=%2\r\n").arg(usuarioBanco, senhaBanco);
    if (!limiteMinuto.isEmpty())
        keys += QStringLiteral("LIMITEMINUTO=%1\r\n").arg(limiteMinuto);
    if (!limiteDia.isEmpty())
        keys += QStringLiteral("LIMITEDIA=%1\r\n").arg(limiteDia);
    const QString text
        = QStringLiteral(
              "[REMETRONCOBRANCA]\r\nEMPRESA=%1\r\nUSUARIO=%2\r\nHOST=%3\r\nBANCO=%4\r\nPORTA=%5\r\n"
              "HOSTEMAIL=%6\r\nPORTAEMAIL=%7\r\nUSUARIOEMAIL=%8\r\nSENHAEMAIL=%9\r\n")
              .arg(QString::number(empresa), QString::number(usuario), host, banco, porta, hostEmail,
                  portaEmail, usuarioEmail, senhaEmail)
        + keys
        + QStringLiteral("SSL=%1\r\nTLS=%2\r\n[REMETRONREVISAO]\r\nASSUNTO=%3\r\nTITULO=%4\r\nRODAPE=%5\r\n")
              .arg(QString::number(ssl ? 1 : 0), QString::number(tls ? 1 : 0), assunto, titulo, rodape);
    return text.toUtf8();
}
