#pragma once

#include <QByteArray>
#include <QString>

// What the sweep's panel and its tabs read and say alike.
namespace SweepTexts {
// A plain file's bytes, at most those of a script; none, with why in problem, otherwise.
QByteArray readPlain(const QString &path, QString *problem);
// "1 case", "7 cases": the count and its noun, as one says it.
QString counted(qsizetype count, const char *one, const char *many);
} // namespace SweepTexts
