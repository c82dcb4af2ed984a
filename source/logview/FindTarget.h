#pragma once

#include <QRect>
#include <QtGlobal>

class LogText;

// What the find bar needs of the view whose text it searches, and no more:
// the text itself, where finding starts, and the view's part in showing a
// match. The view implements it; the bar knows nothing else of the view.
class FindTarget
{
public:
    virtual ~FindTarget() = default;

    virtual const LogText &findText() const = 0;
    // Where typing searches from: the selection's start, or else the first
    // line on screen.
    virtual qint64 findStart() const = 0;
    // Selects [from, to) and scrolls it into view, clear of the top
    // coveredTop pixels of the view's area (where the bar sits).
    virtual void showFound(qint64 from, qint64 to, int coveredTop) = 0;
    // The selection given up: an empty one at position.
    virtual void clearFound(qint64 position) = 0;
    // The matches to mark, or the bar itself, changed.
    virtual void findChanged() = 0;
    // The bar closed: the view takes the keyboard again.
    virtual void findClosed() = 0;
    // Where the text is shown, in the coordinates of the bar's parent.
    virtual QRect findArea() const = 0;
};
