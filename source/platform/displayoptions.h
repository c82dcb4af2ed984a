#pragma once

// How the manager asks to be drawn, chosen before the application object
// exists (Qt reads it when it connects to the display).
void chooseDisplayOptions();

// Once the application object exists: takes back what chooseDisplayOptions()
// put in the environment, so that the programs the manager starts (the
// solver, the editor) inherit the environment the manager was given.
void withdrawDisplayOptions();
