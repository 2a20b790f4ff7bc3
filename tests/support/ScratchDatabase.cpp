#include "ScratchDatabase.h"

#include <exception>

namespace {
SqlSession openDatabase(MariaDbServer& server, const QString& characterSet, QString& name)
{
    name = server.createDatabase(characterSet);
    try {
        return server.rootSession(name);
    } catch (...) {
        server.dropDatabase(name);
        throw;
    }
}
} // namespace

ScratchDatabase::ScratchDatabase(const QString& characterSet, MariaDbServer& server)
    : m_server(server)
    , m_session(openDatabase(server, characterSet, m_name))
{
}

ScratchDatabase::~ScratchDatabase()
{
    try {
        m_server.dropDatabase(m_name);
    } catch (const std::exception&) {
        // The server may already be gone; its data folder goes with it.
    }
}
