/*
 * Joins the registered directory and the solver's file name, and returns the path only if
 * something exists there. Otherwise the result is empty, and whereLooked, when given, tells
 * whether the registry value or the file was missing.
 */
#include "SolverLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

QString locateSolver(QString *whereLooked)
{
    wchar_t directory[InstallationDirectoryCapacity] = {};
    readInstallationDirectory(directory);
    // A directory that fills the buffer has no terminator, so its length is measured within the
    // capacity and passed on explicitly.
    const std::size_t length = wideLength(directory, InstallationDirectoryCapacity);
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + QString::fromWCharArray(InstallationKeyPath);
    const QString value = QString::fromWCharArray(InstallationValueName);
    if (length == 0) {
        if (whereLooked)
            *whereLooked = QCoreApplication::translate("OrvExternalScriptEditor", "No %1 value in the registry key %2.")
                               .arg(value, key);
        return {};
    }
    const QString solver = QString::fromWCharArray(directory, qsizetype(length)) + QLatin1String(SolverFileName);
    if (QFile::exists(solver))
        return solver;
    if (whereLooked)
        *whereLooked = QCoreApplication::translate("OrvExternalScriptEditor", "No file %1 (from %2 in %3).")
                           .arg(QDir::toNativeSeparators(solver), value, key);
    return {};
}
