#pragma once

// The system's OpenSSH client: where its programs are, and whether it can
// share one connection between the commands sent to a host.

#include <QString>
#include <QStringList>

// ssh: from the PATH; empty when there is none.
QString sshProgram();

// Options that let many commands to one host share one connection, kept open
// a little while after the last; empty where the client cannot (Windows).
QStringList connectionSharingOptions();
