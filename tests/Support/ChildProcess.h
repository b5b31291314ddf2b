#pragma once

// Child processes that run library code (a backend, a database connection) beside a test that has
// threads of its own. A forked copy of such a process inherits every lock those threads held at the
// fork (the allocator's, SQLite's, a logger's) with nobody left to release it, and may hang on its
// first allocation. These children are new processes instead: the test program starts itself again,
// its main() finds the body's name in its arguments and runs only that body, before the test
// framework or JUCE starts anything.

#include <string>
#include <vector>

#include <sys/types.h>

namespace VARO::Test
{
using ChildBody = int (*)(const std::vector<std::string>& args);

// Makes a body known by name to the started program; used through VARO_TEST_CHILD_BODY.
struct ChildBodyRegistration
{
    ChildBodyRegistration(const char* name, ChildBody body);
};

// Starts this test program again as a child that runs the named body with the given arguments and
// exits with its result. The descriptors in keptDescriptors (a pipe's ends, say) stay open in the
// child with the same numbers; every other one above stderr is closed there. Returns the pid, or -1
// when the child could not be started.
pid_t startChild(const std::string& name, const std::vector<std::string>& args,
                 const std::vector<int>& keptDescriptors = {});

// Called first thing in main(): when the arguments ask for a child body, runs it and ends the
// process with its result (never returning); otherwise returns at once.
void runChildBodyIfAsked(int argc, char** argv);
} // namespace VARO::Test

// Defines a child body: `VARO_TEST_CHILD_BODY(name) { ... use args ...; return 0; }`. The name is an
// identifier, unique in the test program.
#define VARO_TEST_CHILD_BODY(name)                                                                           \
    static int varoChildBody_##name(const std::vector<std::string>& args);                                   \
    static const ::VARO::Test::ChildBodyRegistration varoChildBodyRegistration_##name(#name,                 \
                                                                                      varoChildBody_##name); \
    static int varoChildBody_##name([[maybe_unused]] const std::vector<std::string>& args)
