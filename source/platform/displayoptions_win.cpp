// Text through DirectWrite, the engine Qt itself takes by default from 6.8 on:
// it draws crisp text at any display scaling, and line edits' text under Wine,
// where the older GDI engine measures the system font so tall that the text
// of a one-line field lands outside it and nothing shows. Anyone who names a
// platform themselves (QT_QPA_PLATFORM, -platform) keeps their choice.
//
// Qt takes the choice from the environment (an added -platform argument would
// make Qt build its arguments from the ANSI argv, losing non-ASCII script
// names). Every program started from here inherits the environment, so the
// choice leaves it again once Qt has read it: a solver or an editor built on
// Qt would otherwise draw as we chose, or not start where our choice does not
// suit it.

#include "displayoptions.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

const char *const platformVariable = "QT_QPA_PLATFORM";
bool chosenHere = false;

} // namespace

void chooseDisplayOptions()
{
    if (qEnvironmentVariableIsEmpty(platformVariable)) {
        qputenv(platformVariable, QByteArrayLiteral("windows:fontengine=directwrite"));
        chosenHere = true;
    }
}

void withdrawDisplayOptions()
{
    if (chosenHere)
        qunsetenv(platformVariable);
    chosenHere = false;
}
