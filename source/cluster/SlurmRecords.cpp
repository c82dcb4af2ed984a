/*
 * Turns the text that Slurm's commands print into records, and what an ended job used into one
 * line for the user. Nothing is kept between calls. Lines from squeue and from accounting are
 * brought to the same Key=Value form and go through parseJobRecord, so the state words and the
 * exit code rules stand in one place. The fields asked for by queueFormat() and usageFields() are
 * what parseQueueLines and parseUsage take apart, so each pair must change together. What is
 * missing or unreadable mostly shows as -1, an invalid time or the state Unknown.
 */
#include "SlurmRecords.h"

#include "RunText.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// The dash decides how the numbers after it are read: "1-02:30" is one day, 2 hours and 30 minutes
// (95400 s), while "02:30" alone is 2 minutes and 30 seconds (150 s). A word such as UNLIMITED
// fails as a number and gives -1.
qint64 parseSlurmDuration(const QByteArray &text)
{
    QByteArray rest = text;
    qint64 days = 0;
    const qsizetype dash = rest.indexOf('-');
    bool ok = true;
    if (dash >= 0) {
        // With nothing before the dash, as in "-5", this conversion fails, so a negative duration
        // is refused too.
        days = rest.left(dash).toLongLong(&ok);
        if (!ok || days < 0)
            return -1;
        rest = rest.mid(dash + 1);
    }
    const QList<QByteArray> parts = rest.split(':');
    if (parts.size() > 3 || rest.isEmpty())
        return -1;
    std::vector<qint64> numbers;
    for (const QByteArray &part : parts) {
        // An empty part, as in "5::3", is no number either and refuses the whole text.
        const qint64 number = part.toLongLong(&ok);
        if (!ok || number < 0)
            return -1;
        numbers.push_back(number);
    }
    qint64 hours = 0, minutes = 0, seconds = 0;
    if (dash >= 0) { // days-hours[:minutes[:seconds]]
        hours = numbers[0];
        minutes = numbers.size() > 1 ? numbers[1] : 0;
        seconds = numbers.size() > 2 ? numbers[2] : 0;
    } else if (numbers.size() == 3) {
        hours = numbers[0];
        minutes = numbers[1];
        seconds = numbers[2];
    } else { // minutes[:seconds]
        minutes = numbers[0];
        seconds = numbers.size() > 1 ? numbers[1] : 0;
    }
    return ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
}

// Keys not named here are passed over and absent ones leave the record's defaults, so the same
// function serves scontrol's long line and the shorter ones put together below.
JobRecord parseJobRecord(const QByteArray &oneLine)
{
    JobRecord record;
    // Fields are Key=Value separated by blanks; a value may hold blanks only in
    // fields we do not read (Command, WorkDir come last and are skipped).
    for (const QByteArray &field : oneLine.simplified().split(' ')) {
        // Only the first "=" parts key from value; a value may hold more of them. Words without a
        // key are skipped.
        const qsizetype equals = field.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = field.left(equals);
        const QByteArray value = field.mid(equals + 1);
        if (key == "JobState") {
            record.stateName = QString::fromLatin1(value);
            static const std::pair<const char *, JobRecord::State> states[] = {
                {"PENDING", JobRecord::Pending},     {"CONFIGURING", JobRecord::Pending},
                {"REQUEUED", JobRecord::Pending},    {"RESIZING", JobRecord::Pending},
                {"RUNNING", JobRecord::Running},     {"COMPLETING", JobRecord::Running},
                {"SUSPENDED", JobRecord::Running},   {"STOPPED", JobRecord::Running},
                {"COMPLETED", JobRecord::Completed}, {"FAILED", JobRecord::Failed},
                {"CANCELLED", JobRecord::Cancelled}, {"TIMEOUT", JobRecord::TimedOut},
                {"NODE_FAIL", JobRecord::NodeFailed}, {"OUT_OF_MEMORY", JobRecord::OutOfMemory}};
            // Set before the search, so a state word missing from the table becomes Other, which
            // hasEnded() counts as over. Unknown is left to mean that no JobState was given at
            // all.
            record.state = JobRecord::Other;
            for (const auto &[name, state] : states)
                if (value == name)
                    record.state = state;
        } else if (key == "Reason") {
            record.reason = value == "None" ? QString() : QString::fromLatin1(value);
        } else if (key == "RawExitCode") { // a wait status, as squeue gives it
            // The exit code sits in the high byte, the signal in the low seven bits: 256 is exit
            // code 1, and 9 is signal 9. 35072 is exit code 137, from which the rule at the end of
            // this function takes signal 9.
            const int status = value.toInt();
            record.exitCode = (status >> 8) & 0xff;
            record.signal = status & 0x7f;
        } else if (key == "ExitCode") {
            const QList<QByteArray> parts = value.split(':'); // code:signal
            // value() gives an empty text for a part that is not there, which reads as 0.
            record.exitCode = parts.value(0).toInt();
            record.signal = parts.value(1).toInt();
        } else if (key == "SubmitTime" || key == "StartTime" || key == "EndTime") {
            // "Unknown" or "None" until there is such a time.
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
            (key == "SubmitTime" ? record.submitTime : key == "StartTime" ? record.startTime : record.endTime) = time;
        } else if (key == "TimeLimit") {
            record.timeLimitSeconds = parseSlurmDuration(value);
        } else if (key == "RunTime") {
            record.runTimeSeconds = parseSlurmDuration(value);
        } else if (key == "UserId") {
            // Takes both "name(1000)" and a bare "1000": without brackets both searches give -1,
            // so mid() starts at 0 with length -1, which means the whole value.
            const qsizetype open = value.indexOf('(');
            record.userId = value.mid(open + 1, value.indexOf(')') - open - 1).toUInt();
        }
    }
    // The job's shell tells of a step that a signal ended as 128 and its
    // number (srun's and sh's way): the signal, as Slurm's own field says it.
    if (record.signal == 0 && record.exitCode > 128 && record.exitCode <= 128 + 64)
        record.signal = record.exitCode - 128;
    return record;
}

// Only the first line with a state and at least four fields counts. With none, the record stays
// Unknown, which parseAccountingLines relies on.
JobRecord parseAccountingRecord(const QByteArray &lines)
{
    // State|ExitCode|Start|End, one line per job; "CANCELLED by 0" names who.
    JobRecord record;
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() < 4 || fields[0].isEmpty())
            continue;
        const QByteArray state = fields[0].split(' ').first();
        // Written as scontrol would put it, so that parseJobRecord's rules hold here too: an
        // ExitCode of 137:0 comes back with signal 9.
        record = parseJobRecord("JobState=" + state + " ExitCode=" + fields[1] + " StartTime=" + fields[2]
                                + " EndTime=" + fields[3]);
        break;
    }
    return record;
}

QHash<QString, JobRecord> parseAccountingLines(const QByteArray &lines)
{
    QHash<QString, JobRecord> records;
    for (const QByteArray &line : lines.split('\n')) {
        // What follows the first bar is just the layout parseAccountingRecord expects.
        const qsizetype bar = line.indexOf('|');
        if (bar <= 0)
            continue;
        // A line too short to be read stays Unknown and is left out, so a job absent from the
        // result is one accounting said nothing usable of. If an id comes twice, the later line
        // wins.
        const JobRecord record = parseAccountingRecord(line.mid(bar + 1));
        if (record.state != JobRecord::Unknown)
            records.insert(QString::fromLatin1(line.left(bar).trimmed()), record);
    }
    return records;
}

// The id must stay first and without a key, since parseQueueLines cuts it off at the first blank.
// The other names must be spelled as parseJobRecord compares them.
QString queueFormat()
{
    // An array's task is listed by its array's id and its number: its own
    // JobID is a number of its own that nobody follows.
    return QStringLiteral("ArrayJobID: Task=,ArrayTaskID: JobState=,State: Reason=,Reason: SubmitTime=,"
                          "SubmitTime: StartTime=,StartTime: EndTime=,EndTime: TimeLimit=,TimeLimit: RunTime=,"
                          "TimeUsed: UserId=,UserID: RawExitCode=,exit_code:");
}

QHash<QString, JobRecord> parseQueueLines(const QByteArray &lines)
{
    QHash<QString, JobRecord> records;
    for (const QByteArray &line : lines.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype blank = trimmed.indexOf(' ');
        // Skips blank lines and any message that is not a job's line.
        if (blank <= 0 || !trimmed.contains("JobState="))
            continue;
        QString id = QString::fromLatin1(trimmed.left(blank));
        const qsizetype task = trimmed.indexOf(" Task=");
        if (task > 0) {
            // The 6 is the length of " Task=", and the search for the next blank starts past the
            // leading one. "123 Task=4 JobState=..." gives "4" and so the id "123_4"; N/A marks a
            // job outside an array, which keeps its plain id.
            const QByteArray number = trimmed.mid(task + 6, trimmed.indexOf(' ', task + 1) - task - 6);
            if (number != "N/A")
                id += QLatin1Char('_') + QString::fromLatin1(number);
        }
        records.insert(id, parseJobRecord(trimmed.mid(blank + 1)));
    }
    return records;
}

namespace {

// TotalCPU's form: [days-][hours:]minutes:seconds[.fraction].
double parseCpuTime(const QByteArray &text)
{
    // The fraction is set aside because parseSlurmDuration takes whole numbers only: "01:02.500"
    // is 62 and 0.5, so 62.5 seconds.
    const qsizetype dot = text.indexOf('.');
    const qint64 whole = parseSlurmDuration(dot < 0 ? text : text.left(dot));
    if (whole < 0)
        return -1;
    return double(whole) + (dot < 0 ? 0.0 : ("0" + text.mid(dot)).toDouble());
}

// "16G", "4000M", "512K" (and, from older Slurm, "4000Mc" per CPU, "4000Mn" per node).
qint64 parseMemory(QByteArray text, int cpus, int nodes)
{
    // The per-CPU or per-node letter comes off first, as it stands behind the unit: "4000Mn" on 2
    // nodes is 4000 MB twice, 8388608000 bytes. A count of 0 is taken as 1, so the size is not
    // lost.
    qint64 times = 1;
    if (text.endsWith('c') || text.endsWith('n')) {
        times = text.endsWith('c') ? std::max(1, cpus) : std::max(1, nodes);
        text.chop(1);
    }
    static const std::pair<char, qint64> units[] = {{'K', 1024LL}, {'M', 1024LL * 1024}, {'G', 1024LL * 1024 * 1024},
                                                    {'T', 1024LL * 1024 * 1024 * 1024}};
    // A number without a unit letter is taken as bytes.
    qint64 unit = 1;
    for (const auto &[letter, size] : units)
        if (text.endsWith(letter)) {
            unit = size;
            text.chop(1);
        }
    // An empty or unreadable size gives -1, not 0.
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? qint64(number * double(unit)) * times : -1;
}

// A size in the unit a person reads it in: "3.1 GB", "16 GB", "120 MB".
QString sizeInWords(qint64 bytes, bool gigabytes)
{
    // Gives the number alone; describeUsage adds the unit. Half a megabyte is added so that the
    // division rounds to the nearest.
    if (!gigabytes)
        return QString::number((bytes + 512 * 1024) / (1024 * 1024));
    const double size = double(bytes) / (1024.0 * 1024 * 1024);
    return size >= 10 || size == std::floor(size) ? QString::number(qRound64(size)) : QString::number(size, 'f', 1);
}

} // namespace

QString usageFields()
{
    // parseUsage reads these by position, from 0 (JobID) to 8 (MaxRSS), and skips lines with fewer
    // than nine.
    return QStringLiteral("JobID,State,Elapsed,Timelimit,TotalCPU,AllocCPUS,NNodes,ReqMem,MaxRSS");
}

// The line whose id is exactly jobId fills all but the peak, which comes from the lines
// "jobId.step". Without the former, elapsedSeconds stays -1 and the usage counts as not known,
// whatever the steps said.
JobUsage parseUsage(const QByteArray &lines, const QString &jobId)
{
    JobUsage usage;
    const QByteArray id = jobId.toLatin1();
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() < 9)
            continue;
        if (fields[0] == id) {
            const QByteArray state = fields[1].split(' ').first();
            // Accounting has not heard of its end yet, or not all of its record.
            if (state == "RUNNING" || state == "PENDING" || state == "REQUEUED" || fields[3].isEmpty()
                || fields[7].isEmpty())
                return JobUsage();
            usage.elapsedSeconds = parseSlurmDuration(fields[2]);
            usage.timeLimitSeconds = parseSlurmDuration(fields[3]);
            usage.cpuSeconds = parseCpuTime(fields[4]);
            // Read before the memory, which may be given per CPU and needs this count.
            usage.cpus = fields[5].toInt();
            // An unreadable request becomes 0, which means none asked.
            usage.memoryAsked = std::max<qint64>(0, parseMemory(fields[7], usage.cpus, fields[6].toInt()));
        }
        // The steps' peaks (the allocation's own line has none).
        if (fields[0].startsWith(id + '.') && !fields[8].isEmpty())
            usage.peakMemory = std::max(usage.peakMemory, parseMemory(fields[8], 1, 1));
    }
    return usage;
}

// Each part is added only if its own figures are known, so the text may hold one, two or three of
// them, or be empty.
QString describeUsage(const JobUsage &usage)
{
    if (!usage.isKnown())
        return QString();
    QStringList parts;
    if (usage.cpus > 0 && usage.elapsedSeconds > 0 && usage.cpuSeconds >= 0) {
        // The time asked for is elapsed time on every CPU: 46 CPU seconds over 100 s on 2 CPUs is
        // 46 / 200, 23 %. Above 100 % it is capped.
        const double share = usage.cpuSeconds / (double(usage.elapsedSeconds) * usage.cpus);
        parts << QCoreApplication::translate("SlurmRun", "used %1 % of the CPU time asked for")
                     .arg(qRound(100 * std::min(1.0, share)));
    }
    if (usage.peakMemory >= 0) {
        // In the unit of what was asked for; a peak under a gigabyte in megabytes.
        constexpr qint64 GB = 1024LL * 1024 * 1024;
        const bool asked = usage.memoryAsked > 0;
        // The two flags differ only when gigabytes were asked for and the peak stayed below one.
        // The peak then carries its own unit, "120 MB of 16 GB"; otherwise one unit at the end
        // serves both, "3.1 of 16 GB".
        const bool inGb = asked ? usage.memoryAsked >= GB : usage.peakMemory >= GB;
        const bool peakInGb = inGb && usage.peakMemory >= GB;
        const QString unit = inGb ? QStringLiteral("GB") : QStringLiteral("MB");
        const QString peak = sizeInWords(usage.peakMemory, peakInGb) + (peakInGb == inGb ? QString() : QStringLiteral(" MB"));
        if (asked)
            parts << QCoreApplication::translate("SlurmRun", "peak memory %1 of %2 %3")
                         .arg(peak, sizeInWords(usage.memoryAsked, inGb), unit);
        else
            parts << QCoreApplication::translate("SlurmRun", "peak memory %1 %2").arg(peak, unit);
    }
    // A year and more is what clusters without a limit give: nothing was asked for.
    constexpr qint64 Year = 365LL * 24 * 3600;
    if (usage.timeLimitSeconds > 0 && usage.timeLimitSeconds < Year && usage.elapsedSeconds >= 0)
        parts << QCoreApplication::translate("SlurmRun", "ran %1 of the %2 asked for")
                     .arg(describeDuration(usage.elapsedSeconds), describeDuration(usage.timeLimitSeconds));
    return parts.join(QStringLiteral("; "));
}
