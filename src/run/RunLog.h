#pragma once

#include <QLoggingCategory>

// What a run did, for the run log: why it did not start, each letter's fate, the summary. The run log's
// message handler (installed by the program's main block) writes it to the log file and standard error.
// Never log a password, AUTH data or a letter's text.
Q_DECLARE_LOGGING_CATEGORY(lcRun)
