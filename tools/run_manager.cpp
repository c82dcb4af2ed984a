// The manager's window, started on the scripts given with Run pressed for
// each, for tests that end the manager from outside (signals) and look at what
// it leaves, and for benchmarks of many runs at once.
//
//   run-manager <script>...

#include "OrvExternalScriptEditor.h"
#include "platform/quitsignals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    quitOnTerminationRequests(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    OrvExternalScriptEditor window;
    window.show();
    for (const QString &script : arguments.mid(1)) {
        window.leFileName->setText(script);
        window.run();
    }
    return application.exec();
}
