#pragma once

#include <cstdint>

// The election between the instances of one user that share the IR library: one instance at a
// time is the leader, which scans and maintains the database; the others follow, read it and write
// only their own marks. Until the lock-file election runs, the library service makes its one
// instance the leader.
class LeaderElection
{
public:
    enum class Role : int32_t
    {
        None = 0,
        Leader = 1,
        Follower = 2
    };

    // Told of every change of this instance's role.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void leaderElectionRoleChanged(Role newRole) = 0;
    };
};
