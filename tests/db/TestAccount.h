#pragma once

#include "ScratchDatabase.h"
#include "db/DbConnection.h"

// The connection settings of the test account on a scratch database's server.
inline void useTestAccount(platform::DbConnection& con, const ScratchDatabase& db)
{
    con.setHostName(db.server().host());
    con.setPort(db.server().port());
    con.setDatabase(db.name());
    con.setUser(db.server().user());
    con.setPassword(db.server().password());
}

inline void connectTo(platform::DbConnection& con, const ScratchDatabase& db)
{
    useTestAccount(con, db);
    con.Connect();
}
