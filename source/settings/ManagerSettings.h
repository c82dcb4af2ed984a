#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The manager's own settings (".scriptmonitor", beside the editor's file,
// which keeps its exact form): what the window shows and where, kept between
// starts. Nothing is kept where the editor's folder does not exist; it is
// never made here.
QString managerSettingsPath();
QString managerSetting(const QString &key);
// Sets the keys given (an empty value removes its key) and keeps the rest.
void storeManagerSettings(const QMap<QString, QString> &changes);

// The scripts last run, newest first, at most RecentScriptCount.
constexpr int RecentScriptCount = 10;
QStringList recentScripts();
void rememberScript(const QString &path);

// The target residual chosen for a script's runs; 0 for none.
double targetFor(const QString &script);
void rememberTarget(const QString &script, double target);

// The outline of a script's last run (see ResidualPlot::outline), kept in a
// folder of the manager's own beside its settings; empty when there is none.
QByteArray lastRunOutline(const QString &script);
void keepRunOutline(const QString &script, const QByteArray &outline);

// The script named on a command line (the program's name first): its last
// argument that is not an option, as an absolute path in the system's form
// (backslashes on Windows); empty if none.
QString scriptFromArguments(const QStringList &arguments);

// The script to show at start: the one a command line names, else the last run.
QString scriptToOpen(const QStringList &arguments);
