#pragma once

#include <QString>

namespace platform {

// The user's folder for what the program keeps between runs (the run log, the delivery journal):
// $XDG_STATE_HOME/remetron, by default ~/.local/state/remetron. It lies outside the program's own
// folder, so it stays writable where the program's folder is not (a package's /opt, a shared ERP folder).
//
// stateFolder() only names it; makeStateFolder() also creates it, private to the user (0700), and
// returns its path, or an empty text when it cannot be made (with the reason in *error).
QString stateFolder();
QString makeStateFolder(QString* error = nullptr);

} // namespace platform
