#pragma once

#include <functional>

// Waits until `condition` holds, looking every 20 ms, at most `limitMs`; whether it held. For what
// another process does in its own time: a file it writes, a line it logs, a server it reaches.
bool eventually(const std::function<bool()>& condition, int limitMs = 60000);
