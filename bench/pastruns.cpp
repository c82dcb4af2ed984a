// Fills the book of past runs for a benchmark: count runs of script, the
// newest of them with the log at script.log as it is now (so that it is
// taken as that run's), the others older.
//
//   pastruns <count> <script>

#include "RunBook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const int count = arguments[1].toInt();
    const QString script = QFileInfo(arguments[2]).absoluteFilePath();
    QDir().mkpath(QFileInfo(runBookPath()).absolutePath());
    RunBook book(runBookPath());
    const QFileInfo log(script + QStringLiteral(".log"));
    QByteArray outline("quantity,iteration,value\n");
    for (int i = 1; i <= 300; ++i)
        outline += "\"p\"," + QByteArray::number(i) + ',' + QByteArray::number(1.0 / i, 'g', 6) + '\n';
    for (int i = count; i >= 1; --i) {
        RunRecord record;
        record.script = script;
        record.status.phase = RunStatus::Ended;
        record.status.outcome = RunStatus::Done;
        record.status.started = QDateTime::currentDateTime().addSecs(-3600 * i);
        record.status.ended = record.status.started.addSecs(1800);
        record.id = RunBook::newId(record.status.started);
        record.verdict = QStringLiteral("converging");
        record.verdictColour = QStringLiteral("#1b7f2a");
        record.iteration = 300;
        record.slowest = 1.0 / 300;
        record.outline = outline;
        if (i == 1) {
            record.logSize = log.size();
            record.logModified = log.lastModified();
        }
        if (!book.add(record))
            return 1;
    }
    return 0;
}
