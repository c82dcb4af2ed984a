#include "SolverLocation.h"

#include <QFile>
#include <QString>

QString locateSolver()
{
    wchar_t directory[InstallationDirectoryCapacity] = {};
    readInstallationDirectory(directory);
    const std::size_t length = wideLength(directory, InstallationDirectoryCapacity);
    if (length == 0)
        return {};
    const QString solver = QString::fromWCharArray(directory, qsizetype(length)) + QLatin1String(SolverFileName);
    return QFile::exists(solver) ? solver : QString();
}
