/*
 * Stores the run's status, signals each update with changed(), and adds ended() when it turns from
 * not ended to ended.
 */
#include "Run.h"

Run::Run(const QString &script, QObject *parent)
    : QObject(parent)
    , script_(script)
{
}

void Run::stopTelling()
{
    disconnect(this, nullptr, nullptr, nullptr);
}

void Run::setStatus(const RunStatus &status)
{
    const bool endsNow = status.hasEnded() && !status_.hasEnded();
    status_ = status;
    emit changed();
    if (endsNow)
        emit ended();
}
