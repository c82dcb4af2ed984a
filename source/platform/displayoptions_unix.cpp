// X11 and Wayland: Qt's own choices.

#include "displayoptions.h"

void chooseDisplayOptions()
{
}

void withdrawDisplayOptions()
{
}
