#pragma once

#include <QMap>
#include <QString>

#include <optional>

// A small settings file of "key=value" lines, for settings of the manager's
// own that the product never reads (the editor's file keeps its own form).
// Reading never blocks and never fails: what cannot be read counts as absent.
// Writing replaces the file as a whole, or leaves it as it was.
QMap<QString, QString> readKeyValueFile(const QString &path);
// The same for a file that must not be written over when it cannot be read:
// empty when nothing is at path, nothing when something is there but it is
// not a plain file, cannot be opened, or is over maxBytes.
std::optional<QMap<QString, QString>> tryReadKeyValueFile(const QString &path, qint64 maxBytes);
bool writeKeyValueFile(const QString &path, const QMap<QString, QString> &values);

// Replaces the file at path with bytes as a whole, or leaves it as it was (a
// short write on a full disk included). Where the folder takes no new file, a
// writable plain file is written in place; never a FIFO, whose open would wait.
bool writeWholeFile(const QString &path, const QByteArray &bytes);
