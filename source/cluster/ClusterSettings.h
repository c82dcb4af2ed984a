#pragma once

#include "SlurmJobScript.h"

#include <QString>

// How the cluster sees a run's files when Slurm is reached over SSH.
struct SshSettings
{
    QString host;           // an alias of ~/.ssh/config, user@host or user@host:port
    bool copy = false;      // copy the script's folder to a run folder; else a shared folder
    QString localFolder;    // shared: the folder here ...
    QString clusterFolder;  // ... and where the cluster sees it
    QString runBase;        // copy: where run folders are made; empty: ~/cfd-runs
    QString solver;         // the solver on the cluster; empty: "Avantix" on its PATH

    bool operator==(const SshSettings &other) const
    {
        return host == other.host && copy == other.copy && localFolder == other.localFolder
               && clusterFolder == other.clusterFolder && runBase == other.runBase && solver == other.solver;
    }
};

// Where Run starts the solver, kept per user in a file of its own beside the
// editor's settings (".scriptcluster", key=value lines):
//
//   target=slurm            local (the default), slurm, or ssh
//   partition=short
//   nodes=1
//   tasks-per-node=4
//   time=2:00:00
//   sbatch-options=--account=cfd --qos=normal
//   ssh-host=login.cluster
//   ssh-files=shared        or copy
//   ssh-local-folder=Z:\    the shared folder here
//   ssh-cluster-folder=/home/jdoe
//   ssh-run-folder=~/cfd-runs
//   ssh-solver=/opt/aerovanta/bin/Avantix
struct ClusterSettings
{
    enum Target { Local, Slurm, SlurmOverSsh };
    Target target = Local;
    SlurmOptions slurm;
    SshSettings ssh;

    bool onCluster() const { return target != Local; }
    bool operator==(const ClusterSettings &other) const
    {
        return target == other.target && slurm.partition == other.slurm.partition
               && slurm.nodes == other.slurm.nodes && slurm.tasksPerNode == other.slurm.tasksPerNode
               && slurm.timeLimit == other.slurm.timeLimit && slurm.extraOptions == other.slurm.extraOptions
               && ssh == other.ssh;
    }
    bool operator!=(const ClusterSettings &other) const { return !(*this == other); }
};

ClusterSettings loadClusterSettings();
// Only where the editor's settings folder exists; false when not written.
bool saveClusterSettings(const ClusterSettings &settings);

// Where the cluster jobs this user started from the manager are remembered
// (".scriptjobs", beside the other settings; see JobBook).
QString jobBookPath();
