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
    // The switch goes into buttons, before the widget before.
    PlotPanel(QMainWindow *window, QBoxLayout *buttons, QWidget *before, DockShares *shares);

    ResidualPlot *plot() const { return plot_; }
    QDockWidget *dock() const { return dock_; }
    QToolButton *button() const { return button_; }
    // The window is already wide enough for the plot (it had it when last closed).
    void roomMade() { sizedFor_ = true; }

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
