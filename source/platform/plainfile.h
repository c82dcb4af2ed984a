#pragma once

// Opening the files the manager follows or keeps (the solver's log, the
// settings file) when something else may have put a FIFO or a device at
// their path.

#include <QIODevice>
#include <QString>

class QFile;

// Opens path into file (which must not be open) only if it is a plain file,
// without ever waiting: a FIFO with no writer, or no reader, is refused at
// once. Truncate in mode empties the file after it is known to be a plain one.
bool openPlainFile(QFile &file, const QString &path, QIODevice::OpenMode mode);

// Whether path names the very file that is open as file, rather than another
// file put in its place since it was opened. False when nothing is at path.
bool pathNamesOpenFile(const QFile &file, const QString &path);
