#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// Where a window kept at stored goes back to among these screens' free areas.
// Its size is kept, cut to the largest screen; its place only where enough
// of its top edge (its title bar) is on one of them to take it and move it.
// Otherwise the system places it.
struct WindowPlace
{
    QSize size;
    std::optional<QPoint> topLeft;
};
WindowPlace placeToRestore(const QRect &stored, const QList<QRect> &screens);

// Puts a window where it was when last closed (see placeToRestore), and keeps
// its place each time it is closed from then on. Whether a side panel was
// showing is kept with it: the answer says whether the size put back already
// makes room for the panel.
bool keepWindowPlace(QWidget *window, const QWidget *sidePanel);
// Keeps the window's place now: for a window that goes without being closed
// (the program quits with it still up).
void storeWindowPlace(const QWidget *window, const QWidget *sidePanel);
