#pragma once

// How the manager asks to be drawn, chosen before the application object
// exists (Qt reads it when it connects to the display).
void chooseDisplayOptions();
