// Text through DirectWrite, the engine Qt itself takes by default from 6.8 on:
// it draws crisp text at any display scaling, and line edits' text under Wine,
// where the older GDI engine measures the system font so tall that the text
// of a one-line field lands outside it and nothing shows. Anyone who names a
// platform themselves (QT_QPA_PLATFORM, -platform) keeps their choice.

#include "displayoptions.h"

#include <QByteArray>
#include <QtGlobal>

void chooseDisplayOptions()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("windows:fontengine=directwrite"));
}
