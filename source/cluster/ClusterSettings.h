#pragma once

#include "SlurmRun.h"

#include <QString>

// Where Run starts the solver, kept per user in a file of its own beside the
// editor's settings (".scriptcluster", key=value lines):
//
//   target=slurm            or local (the default)
//   partition=short
//   nodes=1
//   tasks-per-node=4
//   time=2:00:00
//   sbatch-options=--account=cfd --qos=normal
struct ClusterSettings
{
    bool onCluster = false;
    SlurmOptions slurm;

    bool operator==(const ClusterSettings &other) const
    {
        return onCluster == other.onCluster && slurm.partition == other.slurm.partition
               && slurm.nodes == other.slurm.nodes && slurm.tasksPerNode == other.slurm.tasksPerNode
               && slurm.timeLimit == other.slurm.timeLimit && slurm.extraOptions == other.slurm.extraOptions;
    }
    bool operator!=(const ClusterSettings &other) const { return !(*this == other); }
};

ClusterSettings loadClusterSettings();
// Only where the editor's settings folder exists; false when not written.
bool saveClusterSettings(const ClusterSettings &settings);

// Where the cluster jobs this user started from the manager are remembered
// (".scriptjobs", beside the other settings; see JobBook).
QString jobBookPath();
