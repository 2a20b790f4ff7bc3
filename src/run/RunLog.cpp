#include "run/RunLog.h"

Q_LOGGING_CATEGORY(lcRun, "remetron.run", QtInfoMsg)
