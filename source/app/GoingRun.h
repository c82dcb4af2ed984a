#pragma once

#include <QString>

class QWidget;

// One run per log: a script whose run is still going (here, or a cluster
// job) is not run a second time into the same log without asking.
enum class GoingRunAnswer { Cancel, Show, StopAndRunAgain };

// Asks what to do about the run of script that is going; where says where
// ("on this computer", "job 123"), mayStillBeGoing that it is a job of an
// earlier window not asked about yet.
GoingRunAnswer askAboutGoingRun(QWidget *parent, const QString &script, const QString &where, bool mayStillBeGoing);

// Whether two paths name one script.
bool sameScript(const QString &a, const QString &b);
