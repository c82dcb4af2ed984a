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
    withdrawDisplayOptions();
    quitOnTerminationRequests(application);

    QIcon icon;
    for (int size : {16, 32, 48, 64, 96, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    OrvExternalScriptEditor window;
    // A script given on the command line ("Open with" passes one); without
    // one, the script run last.
    window.showScriptAtStart(scriptToOpen(QCoreApplication::arguments()));
    window.show();
    return application.exec();
}
