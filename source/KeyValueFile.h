#pragma once

#include <QMap>
#include <QString>

// A small settings file of "key=value" lines, for settings of the manager's
// own that the product never reads (the editor's file keeps its own form).
// Reading never blocks and never fails: what cannot be read counts as absent.
// Writing replaces the file as a whole, or leaves it as it was.
QMap<QString, QString> readKeyValueFile(const QString &path);
bool writeKeyValueFile(const QString &path, const QMap<QString, QString> &values);
