// A job object per solver, set to kill every process in it when its last
// handle closes. The solver is created suspended and put in the job before it
// runs, so every process it starts is in the job too. The manager holds the
// only handle: when the manager dies, Windows closes it and the tree ends.

#include "processtree.h"

#include <QObject>
#include <QProcess>

#include <windows.h>

#include <memory>

namespace {

// Owns the job; a child of the process object, so it closes with it.
class Job : public QObject
{
public:
    static constexpr char Name[] = "cfdProcessTreeJob";

    Job(HANDLE handle, QObject *parent) : QObject(parent), handle_(handle) { setObjectName(Name); }
    ~Job() override { CloseHandle(handle_); }
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

HANDLE killOnCloseJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

} // namespace

void startProcessTree(QProcess &process, const QString &program, const QStringList &arguments)
{
    auto created = std::make_shared<PROCESS_INFORMATION *>(nullptr);
    process.setCreateProcessArgumentsModifier([created](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_SUSPENDED;
        *created = args->processInformation;
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    if (process.state() == QProcess::NotRunning || !*created)
        return;

    const PROCESS_INFORMATION &info = **created;
    if (HANDLE job = killOnCloseJob()) {
        if (AssignProcessToJobObject(job, info.hProcess))
            new Job(job, &process);
        else
            CloseHandle(job);
    }
    ResumeThread(info.hThread);
}

void endProcessTree(QProcess &process)
{
    if (auto *job = static_cast<Job *>(process.findChild<QObject *>(QLatin1String(Job::Name),
                                                                    Qt::FindDirectChildrenOnly)))
        TerminateJobObject(job->handle(), 1);
    process.kill();
    process.waitForFinished();
}

int crashSignal(const QProcess &)
{
    return 0;
}
