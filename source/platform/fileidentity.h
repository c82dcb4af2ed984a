#pragma once

#include <QString>

class QFile;

// Whether path names the very file that is open as file, rather than another
// file put in its place since it was opened. False when nothing is at path.
bool pathNamesOpenFile(const QFile &file, const QString &path);
