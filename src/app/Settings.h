#pragma once

#include "auth/OAuthProvider.h"
#include "core/Translation.h"
#include "run/SendingPace.h"

#include <QString>

#include <cstdint>

class TForm_Remetron;

// ERP.INI: the persisted fields of the main window. Fourteen keys in two sections, read when the window
// is created and written back when it closes.
namespace Settings {

// The settings file: ERP.INI in the executable's folder; when no file of that exact name exists but one
// whose name differs only in letter case does, that one.
QString path();

// The fourteen values as the file gives them, each with its default when absent, as the window's
// fields of the same names receive them.
struct Values {
    std::int32_t empresa = 1;
    std::int32_t usuario = 0;
    QString host;
    QString banco;
    QString porta;
    QString hostemail;
    QString portaemail;
    QString usuarioemail;
    QString senhaemail;
    bool ssl = true;
    bool tls = true;
    QString assunto;
    QString titulo;
    QString rodape;
    // The OAuth 2.0 keys of REMETRONCOBRANCA: read only, never written back, so a file without them
    // stays as it is.
    auth::OAuthSettings oauth;
    // LIMITEMINUTO and LIMITEDIA of REMETRONCOBRANCA: read only, as the OAuth 2.0 keys.
    SendingLimitKeys limites;
    // The database login: USUARIOBANCO and SENHABANCO when the file names one, else the built-in
    // account (DatabaseLogin.h). Read only: the program never writes them.
    QString usuarioBanco;
    QString senhaBanco;
};

// Why the file cannot be read although it exists (no permission, a folder, too large), in the reader's
// language and in Portuguese, or an empty text. Such a file gives no values: a run must connect to
// nothing (save() refuses to write over it).
platform::Bilingual readProblem();

// Reads the file without any window (for --check); never fails, as load().
Values read();

// Fills the persisted fields from the file; never fails (missing file, section or key: the default).
void load(TForm_Remetron& form);

// Writes all fourteen keys from the fields. Raises platform::InOutError("Unable to write to <path>")
// and leaves the file as it was when the file cannot be written, or exists but cannot be read.
void save(const TForm_Remetron& form);

// Tests only: use this folder instead of the executable's; an empty text restores it.
void setFolderForTesting(const QString& folder);

} // namespace Settings
