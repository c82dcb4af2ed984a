/*
 * Shows one OrvExternalScriptEditor window and runs Qt's event loop.
 */
#include "OrvExternalScriptEditor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    OrvExternalScriptEditor window;
    window.show();
    return application.exec();
}
