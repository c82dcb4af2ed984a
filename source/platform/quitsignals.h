#pragma once

// Asked to end by the system (a terminal's Ctrl+C, a hang-up, a shutdown's
// terminate request), the manager ends as Exit ends it: the event loop
// returns, the window goes, and every solver it started ends with it.

class QCoreApplication;

// From now on such a request ends application's event loop, with 128 plus the
// request's number as its code, the way a shell reports a signal.
void quitOnTerminationRequests(QCoreApplication &application);
