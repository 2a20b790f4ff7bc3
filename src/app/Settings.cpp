#include "app/Settings.h"

#include "app/DatabaseLogin.h"
#include "app/Remetron.h"
#include "text/IniFile.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/NumericEdit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <tuple>
#include <unistd.h>
#include <variant>

namespace {

constexpr QLatin1StringView fileName("ERP.INI");
constexpr QLatin1StringView connection("REMETRONCOBRANCA");
constexpr QLatin1StringView letter("REMETRONREVISAO");

enum class Kind { Integer, Boolean, Text };

using NumericField = platform::NumericEdit* TForm_Remetron::*;
using EditField = platform::Edit* TForm_Remetron::*;
using MemoField = platform::Memo* TForm_Remetron::*;
using CheckField = QCheckBox* TForm_Remetron::*;
using Field = std::variant<NumericField, EditField, MemoField, CheckField>;

using IntegerValue = std::int32_t Settings::Values::*;
using BooleanValue = bool Settings::Values::*;
using TextValue = QString Settings::Values::*;
using Value = std::variant<IntegerValue, BooleanValue, TextValue>;

struct Setting {
    QLatin1StringView section;
    QLatin1StringView key;
    Kind kind;
    // The value when the key is absent: a number for integers and booleans (0 false, 1 true), a text
    // for texts.
    std::variant<std::int32_t, QLatin1StringView> fallback;
    Field field;
    Value value;
};

// Read and written in this order.
constexpr Setting settings[] = {
    {connection, QLatin1StringView("EMPRESA"), Kind::Integer, 1, &TForm_Remetron::empresa,
        &Settings::Values::empresa},
    {connection, QLatin1StringView("USUARIO"), Kind::Integer, 0, &TForm_Remetron::usuario,
        &Settings::Values::usuario},
    {connection, QLatin1StringView("HOST"), Kind::Text, QLatin1StringView("LOCALHOST"), &TForm_Remetron::host,
        &Settings::Values::host},
    {connection, QLatin1StringView("BANCO"), Kind::Text, QLatin1StringView("erp"), &TForm_Remetron::banco,
        &Settings::Values::banco},
    {connection, QLatin1StringView("PORTA"), Kind::Text, QLatin1StringView("3306"), &TForm_Remetron::porta,
        &Settings::Values::porta},
    {connection, QLatin1StringView("HOSTEMAIL"), Kind::Text, QLatin1StringView("smtp.gmail.com"),
        &TForm_Remetron::hostemail, &Settings::Values::hostemail},
    {connection, QLatin1StringView("PORTAEMAIL"), Kind::Text, QLatin1StringView("465"),
        &TForm_Remetron::portaemail, &Settings::Values::portaemail},
    {connection, QLatin1StringView("USUARIOEMAIL"), Kind::Text, QLatin1StringView("contato@gmail.com"),
        &TForm_Remetron::usuarioemail, &Settings::Values::usuarioemail},
    {connection, QLatin1StringView("SENHAEMAIL"), Kind::Text, QLatin1StringView(""),
        &TForm_Remetron::senhaemail, &Settings::Values::senhaemail},
    {connection, QLatin1StringView("SSL"), Kind::Boolean, 1, &TForm_Remetron::ssl, &Settings::Values::ssl},
    {connection, QLatin1StringView("TLS"), Kind::Boolean, 1, &TForm_Remetron::tls, &Settings::Values::tls},
    {letter, QLatin1StringView("ASSUNTO"), Kind::Text, QLatin1StringView(""), &TForm_Remetron::assunto,
        &Settings::Values::assunto},
    {letter, QLatin1StringView("TITULO"), Kind::Text, QLatin1StringView(""), &TForm_Remetron::titulo,
        &Settings::Values::titulo},
    {letter, QLatin1StringView("RODAPE"), Kind::Text, QLatin1StringView(""), &TForm_Remetron::rodape,
        &Settings::Values::rodape},
};

// Each row's kind agrees with its field and its default, so the loops below never meet a mismatch.
constexpr bool consistent(const Setting& row)
{
    switch (row.kind) {
    case Kind::Integer:
        return std::holds_alternative<NumericField>(row.field)
            && std::holds_alternative<IntegerValue>(row.value)
            && std::holds_alternative<std::int32_t>(row.fallback);
    case Kind::Boolean:
        return std::holds_alternative<CheckField>(row.field)
            && std::holds_alternative<BooleanValue>(row.value)
            && std::holds_alternative<std::int32_t>(row.fallback);
    case Kind::Text:
        return (std::holds_alternative<EditField>(row.field) || std::holds_alternative<MemoField>(row.field))
            && std::holds_alternative<TextValue>(row.value)
            && std::holds_alternative<QLatin1StringView>(row.fallback);
    }
    return false;
}
static_assert(std::ranges::all_of(settings, consistent));

// The OAuth 2.0 keys: texts without a field of the window, absent meaning empty.
constexpr struct {
    QLatin1StringView key;
    QString auth::OAuthSettings::* value;
} oauthSettings[] = {
    {QLatin1StringView("AUTENTICACAOEMAIL"), &auth::OAuthSettings::autenticacao},
    {QLatin1StringView("OAUTH2PROVEDOR"), &auth::OAuthSettings::provedor},
    {QLatin1StringView("OAUTH2CLIENTE"), &auth::OAuthSettings::cliente},
    {QLatin1StringView("OAUTH2LOCATARIO"), &auth::OAuthSettings::locatario},
    {QLatin1StringView("OAUTH2AUTORIZACAO"), &auth::OAuthSettings::autorizacao},
    {QLatin1StringView("OAUTH2DISPOSITIVO"), &auth::OAuthSettings::dispositivo},
    {QLatin1StringView("OAUTH2TOKEN"), &auth::OAuthSettings::token},
    {QLatin1StringView("OAUTH2ESCOPO"), &auth::OAuthSettings::escopo},
    {QLatin1StringView("OAUTH2APLICATIVO"), &auth::OAuthSettings::aplicativo},
    {QLatin1StringView("OAUTH2ARMAZEM"), &auth::OAuthSettings::armazem},
    {QLatin1StringView("OAUTH2CONTA"), &auth::OAuthSettings::conta},
    {QLatin1StringView("OAUTH2FLUXO"), &auth::OAuthSettings::fluxo},
};

QString& folderForTesting()
{
    static QString folder;
    return folder;
}

// Only ASCII letters may differ in case: "ERP.INI" has no other.
bool isFileName(const QString& candidate)
{
    if (candidate.size() != fileName.size())
        return false;
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        const char16_t c = candidate[i].unicode();
        if (c >= 0x80 || QChar::toUpper(c) != static_cast<char16_t>(fileName[i].unicode()))
            return false;
    }
    return true;
}

QString textOf(const TForm_Remetron& form, const Field& field)
{
    if (const auto* edit = std::get_if<EditField>(&field))
        return (form.**edit)->text();
    return (form.*std::get<MemoField>(field))->text();
}

void setText(TForm_Remetron& form, const Field& field, const QString& text)
{
    if (const auto* edit = std::get_if<EditField>(&field)) {
        (form.**edit)->setText(text);
        // A long host or address shows its start, as typed, not its end.
        (form.**edit)->setCursorPosition(0);
    } else
        (form.*std::get<MemoField>(field))->setText(text);
}

} // namespace

namespace Settings {

QString path()
{
    const QString folder
        = folderForTesting().isEmpty() ? QCoreApplication::applicationDirPath() : folderForTesting();
    const QString exact = folder + u'/' + fileName;
    const QFileInfo info(exact);
    if (info.exists() || info.isSymbolicLink())
        return exact;
    // As on the ERP's platform, whose file names ignore letter case; of several, the first by name.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Unsorted);
    std::ranges::sort(names);
    for (const QString& name : names) {
        if (isFileName(name))
            return folder + u'/' + name;
    }
    return exact;
}

platform::Bilingual readProblem()
{
    const QString file = path();
    const QFileInfo info(file);
    if (!info.exists())
        return {};
    if (info.isDir())
        return platform::bilingual("Settings", "%1 is a folder").arg(file);
    // Opened as the C library does, for its errno: QFile's text would be Qt's English.
    const int probe = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        const int error = errno;
        return platform::bilingual("Settings", "%1: %2").arg(file, platform::systemErrorText(error));
    }
    ::close(probe);
    if (info.size() > platform::IniFile::maxFileSize)
        return platform::bilingual("Settings", "%1 is larger than %2 bytes")
            .arg(file, platform::IniFile::maxFileSize);
    return {};
}

Values read()
{
    const platform::IniFile ini(path());
    Values values;
    values.usuarioBanco = ini.ReadString(
        QString(connection), QStringLiteral("USUARIOBANCO"), QString::fromLatin1(DatabaseLogin::user));
    values.senhaBanco = ini.ReadString(
        QString(connection), QStringLiteral("SENHABANCO"), QString::fromLatin1(DatabaseLogin::password));
    for (const Setting& row : settings) {
        const QString section(row.section);
        const QString key(row.key);
        switch (row.kind) {
        case Kind::Integer:
            values.*std::get<IntegerValue>(row.value)
                = ini.ReadInteger(section, key, std::get<std::int32_t>(row.fallback));
            break;
        case Kind::Boolean:
            values.*std::get<BooleanValue>(row.value)
                = ini.ReadBool(section, key, std::get<std::int32_t>(row.fallback) != 0);
            break;
        case Kind::Text:
            values.*std::get<TextValue>(row.value)
                = ini.ReadString(section, key, QString(std::get<QLatin1StringView>(row.fallback)));
            break;
        }
    }
    for (const auto& row : oauthSettings)
        values.oauth.*row.value = ini.ReadString(QString(connection), QString(row.key), QString());
    values.limites.limiteMinuto
        = ini.ReadString(QString(connection), QStringLiteral("LIMITEMINUTO"), QString());
    values.limites.limiteDia = ini.ReadString(QString(connection), QStringLiteral("LIMITEDIA"), QString());
    return values;
}

void load(TForm_Remetron& form)
{
    const Values values = read();
    form.oauth = values.oauth;
    form.limites = values.limites;
    // A login of the office's own is taken as written: the fields' lower-casing is for the built-in
    // account's, which the ERP keeps in lower case.
    for (const auto& [field, value, builtIn] :
        {std::tuple {form.Edit1, values.usuarioBanco, DatabaseLogin::user},
            std::tuple {form.senha, values.senhaBanco, DatabaseLogin::password}}) {
        if (value != QLatin1StringView(builtIn)) {
            field->setLowerCase(false);
            field->setText(value);
        }
    }
    for (const Setting& row : settings) {
        switch (row.kind) {
        case Kind::Integer:
            (form.*std::get<NumericField>(row.field))->setValue(values.*std::get<IntegerValue>(row.value));
            break;
        case Kind::Boolean:
            (form.*std::get<CheckField>(row.field))->setChecked(values.*std::get<BooleanValue>(row.value));
            break;
        case Kind::Text:
            setText(form, row.field, values.*std::get<TextValue>(row.value));
            break;
        }
    }
}

void save(const TForm_Remetron& form)
{
    // Read again now: whatever else changed in the file since the start is kept.
    platform::IniFile ini(path());
    for (const Setting& row : settings) {
        const QString section(row.section);
        const QString key(row.key);
        switch (row.kind) {
        case Kind::Integer:
            ini.WriteInteger(section, key, (form.*std::get<NumericField>(row.field))->asInteger());
            break;
        case Kind::Boolean:
            ini.WriteBool(section, key, (form.*std::get<CheckField>(row.field))->isChecked());
            break;
        case Kind::Text:
            ini.WriteString(section, key, textOf(form, row.field));
            break;
        }
    }
    ini.UpdateFile();
}

void setFolderForTesting(const QString& folder)
{
    folderForTesting() = folder;
}

} // namespace Settings
