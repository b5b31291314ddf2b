#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace VARO::Test
{
// Lets permissions stop the superuser for threads started while it lives: it takes the two
// capabilities that let root read, write and search any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH)
// out of the calling thread's effective set, and puts them back when it goes. Capabilities belong to
// a thread and a new thread starts with its creator's, so a worker started inside its lifetime keeps
// obeying permissions after they are restored here. For anyone else it does nothing: permissions
// already stop them. Where the capabilities cannot be changed, isActive() is false and whyNot() says
// why (a test then skips with that reason).
class WithoutFileAccessOverride
{
public:
    WithoutFileAccessOverride()
    {
        if (::geteuid() != 0)
        {
            active = true;
            return;
        }
        if (!read(saved))
        {
            reason = "the thread's capabilities cannot be read (" + std::string(std::strerror(errno)) + ")";
            return;
        }
        auto reduced = saved;
        reduced.data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (!write(reduced))
        {
            reason = "the superuser's file access cannot be dropped here (" +
                     std::string(std::strerror(errno)) + ")";
            return;
        }
        dropped = true;
        active = true;
    }

    ~WithoutFileAccessOverride()
    {
        if (dropped)
            write(saved);
    }

    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

    bool isActive() const { return active; }
    juce::String whyNot() const { return reason; }

private:
    struct Sets
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    };

    // pid 0: the calling thread.
    static bool read(Sets& sets) { return ::syscall(SYS_capget, &sets.header, sets.data) == 0; }
    static bool write(Sets& sets) { return ::syscall(SYS_capset, &sets.header, sets.data) == 0; }

    Sets saved;
    std::string reason;
    bool dropped = false;
    bool active = false;
};
} // namespace VARO::Test
