#pragma once

#include <QString>

// A second name for the file at from, at to (a hard link): both then name the
// same bytes, stored once. False where the file system cannot (another disk,
// a file system without links); nothing is made then.
bool linkFile(const QString &from, const QString &to);
