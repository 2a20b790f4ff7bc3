#pragma once

#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A fresh folder for one test with ERP.INI's place in it, as the program finds the file beside its
// executable: written before the code under test reads it, read back after it wrote.
class IniFolder : public TempDir {
public:
    QString iniPath() const { return file(QStringLiteral("ERP.INI")); }
    void writeIni(const QByteArray& bytes) const;
    // Empty when there is no file.
    QByteArray iniBytes() const;
    QString iniText() const { return QString::fromUtf8(iniBytes()); }
    // The names of the keys in upper case, in the file's order: what the program wrote, and how often.
    QStringList iniKeys() const;

    // The fourteen keys the program writes when its window closes, in the order it writes them.
    static const QStringList& programKeys();
};
