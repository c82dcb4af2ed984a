// A windowed program is asked to end through its window (WM_CLOSE, the end of
// a session), which Qt already turns into the window closing; and its solvers'
// job objects end them when the manager ends in any way at all.

#include "quitsignals.h"

void quitOnTerminationRequests(QCoreApplication &)
{
}
