#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files as the tests write them before the code under test runs and read them back after it.

// The file's bytes; an empty array when it is missing or cannot be read, so that a check that the file
// holds something fails for a missing one too.
QByteArray fileContents(const QString& path);

// Writes `bytes` as the whole file; a file that cannot be written fails the test.
void writeFileContents(const QString& path, const QByteArray& bytes);

// Everything in the folder, hidden entries too, by name: to see that no temporary file was left.
QStringList folderEntries(const QString& folder);
