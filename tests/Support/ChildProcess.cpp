/*
 * Starts the test program again as a new process that runs one named function. Registration
 * objects fill a map from name to body while static objects are built, and the child looks its
 * body up there. startChild() puts the flag, the name, the kept descriptors and the body's
 * arguments on the command line; runChildBodyIfAsked() reads them back by position, so both must
 * agree on that order.
 */
#include "Support/ChildProcess.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace VARO::Test
{
namespace
{
constexpr const char* childFlag = "--varo-test-child";
constexpr const char* keptFlag = "--varo-kept-descriptors=";

std::map<std::string, ChildBody>& bodies()
{
    // Built on first use, so registrations in other source files find it ready whichever static
    // object is built first.
    static std::map<std::string, ChildBody> registered;
    return registered;
}

std::vector<int> descriptorsIn(const std::string& list)
{
    std::vector<int> descriptors;
    for (size_t at = 0; at < list.size();)
    {
        // Without a further comma the item runs to the end: "5,7" gives 5, then 7, and an empty
        // list gives nothing.
        const auto comma = std::min(list.find(',', at), list.size());
        if (comma > at)
            descriptors.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return descriptors;
}

// Closes every descriptor above stderr that the child was not told to keep: the parent's files,
// sockets and the far ends of its pipes (a pipe whose write end stays open here never ends).
void closeAllBut(const std::vector<int>& kept)
{
    std::vector<int> open;
    if (auto* folder = ::opendir("/proc/self/fd"))
    {
        // The folder's own descriptor is left out because closedir() closes it; the rest are
        // closed only after the listing has ended.
        const auto own = ::dirfd(folder);
        while (const auto* entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                if (const auto descriptor = std::atoi(entry->d_name); descriptor > 2 && descriptor != own)
                    open.push_back(descriptor);
        ::closedir(folder);
    }
    for (const auto descriptor : open)
        if (std::find(kept.begin(), kept.end(), descriptor) == kept.end())
            ::close(descriptor);
}
} // namespace

ChildBodyRegistration::ChildBodyRegistration(const char* name, ChildBody body)
{
    bodies()[name] = body;
}

pid_t startChild(const std::string& name, const std::vector<std::string>& args,
                 const std::vector<int>& keptDescriptors)
{
    std::string kept = keptFlag;
    for (size_t i = 0; i < keptDescriptors.size(); ++i)
        kept += (i == 0 ? "" : ",") + std::to_string(keptDescriptors[i]);

    std::vector<std::string> words{"/proc/self/exe", childFlag, name, kept};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, which must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // With no file actions, descriptors marked close-on-exec do not reach the child, even when
    // listed as kept.
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

void runChildBodyIfAsked(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], childFlag) != 0)
        return;
    const std::string keptArgument = argv[3];
    closeAllBut(keptArgument.rfind(keptFlag, 0) == 0
                    ? descriptorsIn(keptArgument.substr(std::strlen(keptFlag)))
                    : std::vector<int>{});

    const auto found = bodies().find(argv[2]);
    if (found == bodies().end())
    {
        std::fprintf(stderr, "No child body is called \"%s\".\n", argv[2]);
        ::_exit(98);
    }

    // Like a forked child, it runs no destructors of the test program and ends with _exit; a body
    // that throws ends with 99.
    const juce::ScopedJuceInitialiser_GUI juce;
    int code = 99;
    try
    {
        code = found->second(std::vector<std::string>(argv + 4, argv + argc));
    }
    catch (...)
    {
    }
    // _exit() does not flush stdio buffers, so output the body has printed would be lost without
    // this.
    std::fflush(nullptr);
    ::_exit(code);
}
} // namespace VARO::Test
