#pragma once

class QAbstractButton;

// Gives a button the colour its palette names (the Button role) under every
// style: native styles, the Windows one among them, draw buttons their own
// way and ignore palettes. The button keeps its own frame, hover and pressed
// shades of that colour, and its font; every other widget keeps the native look.
void showPaletteColour(QAbstractButton *button);
