#include "IniFolder.h"

#include "FileContents.h"

#include <QRegularExpression>

void IniFolder::writeIni(const QByteArray& bytes) const
{
    writeFileContents(iniPath(), bytes);
}

QByteArray IniFolder::iniBytes() const
{
    return fileContents(iniPath());
}

QStringList IniFolder::iniKeys() const
{
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("^([A-Z]+)="), QRegularExpression::MultilineOption);
    for (auto it = key.globalMatch(iniText()); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

const QStringList& IniFolder::programKeys()
{
    static const QStringList keys {QStringLiteral("EMPRESA"), QStringLiteral("USUARIO"),
        QStringLiteral("HOST"), QStringLiteral("BANCO"), QStringLiteral("PORTA"), QStringLiteral("HOSTEMAIL"),
        QStringLiteral("PORTAEMAIL"), QStringLiteral("USUARIOEMAIL"), QStringLiteral("SENHAEMAIL"),
        QStringLiteral("SSL"), QStringLiteral("TLS"), QStringLiteral("ASSUNTO"), QStringLiteral("TITULO"),
        QStringLiteral("RODAPE")};
    return keys;
}
