#pragma once

#include <QObject>

class DockShares;
class QBoxLayout;
class QDockWidget;
class QMainWindow;
class QToolButton;
class QWidget;
class ResidualPlot;

// The residual plot in a dock beside the log pane, hidden until a log has
// residuals (or runs drawn with it have), and its switch (a checkable button) in a row of the window's
// buttons. Whether the user wants it is kept between starts, in the manager's
// view settings (".scriptmonitor", beside the editor's file). The first time
// it shows, the window grows to make room rather than squeeze the log. Its
// part of the window (see DockShares) is kept as the window grows or shrinks,
// and the part the user drags it to between starts too.
class PlotPanel : public QObject
{
    Q_OBJECT

public:
    // The switch goes into buttons, before the widget before, and before it in Tab order.
    PlotPanel(QMainWindow *window, ResidualPlot *plot, QBoxLayout *buttons, QWidget *before, DockShares *shares);

    // Puts the window where it was when last closed, with the plot if it had
    // it, and keeps its place each time it is closed (see keepWindowPlace).
    void keepWindowPlace();
    // Keeps the window's place now: it goes without being closed.
    void storeWindowPlace();

private:
    void setShown(bool shown);
    void showIfWanted();

    QMainWindow *window_;
    DockShares *shares_;
    ResidualPlot *plot_;
    QDockWidget *dock_;
    QToolButton *button_;
    bool wanted_ = true;
    bool sizedFor_ = false; // the window has grown once to make room for it
};
