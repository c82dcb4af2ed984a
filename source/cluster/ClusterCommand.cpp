/*
 * Stores a command's ending once, ignoring later calls, and fills in every field before finished()
 * so that slots read complete answers.
 */
#include "ClusterCommand.h"

void ClusterCommand::conclude(End end, int exitCode, QByteArray output, QByteArray errorOutput,
                              std::optional<Failure> failure)
{
    if (end_ != End::Pending)
        return;
    end_ = end;
    exitCode_ = exitCode;
    output_ = std::move(output);
    errorOutput_ = std::move(errorOutput);
    failure_ = std::move(failure);
    emit finished();
}
