// The manager's window, started on the script given and with Run pressed, for
// tests that end the manager from outside (signals) and look at what it leaves.
//
//   run-manager <script>

#include "OrvExternalScriptEditor.h"
#include "platform/quitsignals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    quitOnTerminationRequests(application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    OrvExternalScriptEditor window;
    window.leFileName->setText(arguments[1]);
    window.run();
    return application.exec();
}
