#pragma once

#include <QString>

// Locks the login collection of the Secret Service on this session bus (the keyring that
// tests/auth/with_keyring.sh starts unlocked); empty when it is locked, else what went wrong. There
// is no unlocking it again without a prompt, so a test that calls this comes last on its bus.
QString lockTestKeyring();
