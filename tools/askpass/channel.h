#pragma once

#include <string>

// Asks the manager through its private channel (CFD_ASKPASS_CHANNEL), where
// the platform has one and the manager gave it: question is ssh's question,
// a zero byte and ssh's hint. True with the manager's reply line ("1" and
// the answer, or "0"); false where there is no channel, and the helper goes
// through ssh's standard streams instead.
bool askThroughChannel(const std::string &question, std::string &reply);
