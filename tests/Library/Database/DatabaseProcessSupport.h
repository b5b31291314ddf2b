#pragma once

// Helpers for tests that run database connections in several processes. A child opens its own
// connections after the fork (SQLite connections must never cross a fork), reports through pipes
// or files and ends with _exit, so it runs no test framework code and no destructors of the parent.
// A fork copies the locks other threads hold at that moment and none of the threads: forkChild is
// only for a process that runs no other thread; beside running threads (a library service, say), a
// child is started as a new process (Support/ChildProcess.h).

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VARO::Test
{
// How many threads this process runs now.
inline int threadCount()
{
    int threads = 0;
    if (auto* folder = ::opendir("/proc/self/task"))
    {
        while (const auto* entry = ::readdir(folder))
            threads += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(folder);
    }
    return threads;
}

// Forks a child that runs body() and exits with its result (99 when it throws). Returns the pid,
// or -1 when fork failed.
template <typename Body> pid_t forkChild(Body&& body)
{
    if (const auto threads = threadCount(); threads != 1)
    {
        std::fprintf(stderr,
                     "forkChild: %d threads run in this process; a forked child could hang on a lock "
                     "one of them held. Start the child with startChild instead.\n",
                     threads);
        return -1;
    }
    const auto pid = ::fork();
    if (pid != 0)
        return pid;

    int code = 99;
    try
    {
        code = body();
    }
    catch (...)
    {
    }
    ::_exit(code);
}

// A one-way pipe between parent and child.
struct Pipe
{
    Pipe()
    {
        if (::pipe(fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~Pipe()
    {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool isValid() const { return fds[0] >= 0 && fds[1] >= 0; }

    // In a started child: its own pipe given up for the ends the parent handed down (-1: none).
    void adoptEnds(int readEnd, int writeEnd)
    {
        closeReadEnd();
        closeWriteEnd();
        fds[0] = readEnd;
        fds[1] = writeEnd;
    }
    void closeReadEnd()
    {
        if (fds[0] >= 0)
            ::close(std::exchange(fds[0], -1));
    }
    void closeWriteEnd()
    {
        if (fds[1] >= 0)
            ::close(std::exchange(fds[1], -1));
    }

    void send(const std::string& text) const
    {
        for (size_t done = 0; done < text.size();)
        {
            const auto written = ::write(fds[1], text.data() + done, text.size() - done);
            if (written <= 0)
                return;
            done += static_cast<size_t>(written);
        }
    }

    // Reads one byte; 0 when nothing came within the time-out or the other side closed.
    char receive(int timeoutMs) const
    {
        pollfd ready{fds[0], POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, timeoutMs) == 1 && ::read(fds[0], &byte, 1) == 1)
            return byte;
        return 0;
    }

    // Reads until the writers have closed their ends or the time-out passes.
    std::string receiveAll(int timeoutMs) const
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd ready{fds[0], POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1)
                return text;
            char buffer[256];
            const auto got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                return text;
            text.append(buffer, static_cast<size_t>(got));
        }
    }

    int fds[2]{-1, -1};
};

// Waits for a child; its exit code, 128 + the signal that ended it, or -1 when it was still running
// after the time-out (it is then killed).
inline int waitForChild(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(5000);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Kills and reaps the children a test still owns when it ends early, so none outlives it.
struct ChildReaper
{
    ~ChildReaper()
    {
        for (const auto pid : pids)
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }

    pid_t add(pid_t pid)
    {
        pids.push_back(pid);
        return pid;
    }

    std::vector<pid_t> pids;
};
} // namespace VARO::Test
