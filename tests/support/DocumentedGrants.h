#pragma once

#include <QString>
#include <QStringList>

class SqlSession;

// The grant statements as the documents give them: the one block between "-- Remetron's grants: begin"
// and "-- Remetron's grants: end" in README.md, docs/operations.md and the manual page, read at test
// time. Every failure throws std::runtime_error.
namespace DocumentedGrants {

// The statements of one document's block, without the markers, one per item whatever its lines; the
// manual page's escapes undone.
QStringList fromFile(const QString& path);

// The block of docs/operations.md, after checking that README.md and the manual page hold the same.
QStringList statements();

// Runs the statements as they stand, with the test's database, login host, user and password in place
// of the documents' examples (erp, 192.168.1.20, remetron, choose-a-password). Without createUser,
// the GRANT statements alone, for a login that exists.
void apply(SqlSession& administrator, const QString& database, const QString& host, const QString& user,
    const QString& password, bool createUser = true);

} // namespace DocumentedGrants
