#include "channel.h"

// Windows: the manager has no channel of its own.
bool askThroughChannel(const std::string &, std::string &)
{
    return false;
}
