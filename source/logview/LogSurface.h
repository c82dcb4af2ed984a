#pragma once

#include <QRect>
#include <QtGlobal>

class LogText;
class LogView;
class QByteArray;
class QWidget;

// What the parts laid over a log view (the strip of marks, the filter) need
// of a view, and no more, as FindTarget is for the find bar: the text as it
// is now, where it is shown, a line brought up; and of the filter's own view
// of matches, lines written to it and the one chosen there. The view
// implements it and tells the parts when its text grows or is replaced; they
// never know the view's class.
class LogSurface
{
public:
    virtual ~LogSurface() = default;

    // The view as a widget: to lie over, to hand the keyboard to.
    virtual QWidget *surfaceWidget() = 0;
    // The same, as what it is, for those who go on to use it.
    virtual LogView *surfaceView() = 0;
    virtual const LogText &surfaceText() const = 0;
    // Where the text is shown, in the view's coordinates.
    virtual QRect surfaceArea() const = 0;
    // Selects the line that holds position and scrolls it into view.
    virtual void surfaceSelectLine(qint64 position) = 0;
    // The line (from 0) where the selection starts, or else the first on screen.
    virtual qint64 surfaceChosenLine() const = 0;
    // Lines added at the end (each ending with '\n'), or all of them gone.
    virtual void surfaceAppend(const QByteArray &lines) = 0;
    virtual void surfaceClear() = 0;
};
