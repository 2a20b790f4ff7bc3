#pragma once

#include "core/Translation.h"

#include <QString>

namespace platform {

// The user's folder for what the program keeps between runs (the run log, the delivery journal):
// $XDG_STATE_HOME/remetron, by default ~/.local/state/remetron. It lies outside the program's own
// folder, so it stays writable where the program's folder is not (a package's /opt, a shared ERP folder).
//
// stateFolder() only names it; makeStateFolder() also creates it, private to the user (0700), and
// returns its path, or an empty text when it cannot be made (with the reason in *error: in the
// reader's language, or in both languages for a text that may reach a box).
QString stateFolder();
QString makeStateFolder(QString* error = nullptr);
QString makeStateFolder(Bilingual* error);

// A session started by a timer or cron has no XDG_RUNTIME_DIR, and Qt then warns on every start. When
// it is unset, it is set to /run/user/<uid> where that is the user's private folder, else to a private
// "runtime" folder inside the state folder. Returns the folder, or an empty text when none could be
// made (Qt then warns and uses its own fallback).
QString settleRuntimeFolder();

} // namespace platform
