#pragma once

// What a log's counter counts, as far as the log says: the iterations of a
// steady run (which may step a pseudo-time), or the time of an unsteady one;
// Unknown leaves it to the counter itself (a time is not a whole number).
enum class LogCounting { Unknown, Iterations, Time };
