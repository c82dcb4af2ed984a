// A process group per solver: the solver leads it and its children join it,
// so one signal to the group ends them all. The solver is also asked to be
// killed when the manager dies, which the kernel does even when the manager
// gets no chance to clean up.

#include "processtree.h"

#include <QProcess>
#include <QVariant>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const char GroupProperty[] = "cfdProcessGroup";
}

void startProcessTree(QProcess &process, const QString &program, const QStringList &arguments)
{
    const pid_t manager = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([manager] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != manager) // the manager died before the request was made
            ::_exit(127);
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    if (process.processId() > 0)
        process.setProperty(GroupProperty, process.processId());
}

void endProcessTree(QProcess &process)
{
    const qint64 group = process.property(GroupProperty).toLongLong();
    if (group > 0) {
        // Children a finished solver left behind are still in the group, whose
        // id no new process can take while any of them lives; once empty, the
        // id is free for anyone, so the group is forgotten here.
        ::kill(-pid_t(group), SIGKILL);
        process.setProperty(GroupProperty, QVariant());
    }
    process.kill();
    process.waitForFinished();
}

int crashSignal(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit ? process.exitCode() : 0;
}
