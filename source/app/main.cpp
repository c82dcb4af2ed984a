#include "ManagerSettings.h"
#include "OrvExternalScriptEditor.h"
#include "platform/displayoptions.h"
#include "platform/quitsignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    chooseDisplayOptions();
    QApplication application(argc, argv);
    quitOnTerminationRequests(application);

    QIcon icon;
    for (int size : {16, 32, 48, 64, 96, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    OrvExternalScriptEditor window;
    // A script given on the command line ("Open with" passes one) is taken
    // as if typed; without one, the script run last.
    const QString script = scriptToOpen(QCoreApplication::arguments());
    if (!script.isEmpty()) {
        window.leFileName->setText(script);
        window.leFileName->selectAll(); // typing replaces it
    }
    window.show();
    return application.exec();
}
