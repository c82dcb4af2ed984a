#include "platform/askchannel.h"

// Windows: no channel of our own; the helper speaks over ssh's standard streams.
AskChannel *AskChannel::instance()
{
    return nullptr;
}
