#include "Support/ChildProcess.h"
#include "Support/XErrorHandler.h"

#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <string>
#include <unistd.h>

namespace
{
// A ctest test runs a whole suite and shows "Passed" when some of its cases skipped. Where the test
// command names a folder in VARO_TEST_SKIP_DIR, each skipped case is written there with its reason,
// one file per process (so processes running at once never share a file), and the command prints
// them all at its end. Written when the case ends, so a later crash loses nothing already written.
class SkipRecorder : public ::testing::EmptyTestEventListener
{
public:
    explicit SkipRecorder(std::filesystem::path folder)
        : file(std::move(folder) / ("skipped-" + std::to_string(::getpid()) + ".txt"))
    {
    }

    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const auto* result = test.result();
        if (result == nullptr || !result->Skipped())
            return;
        write(std::string(test.test_suite_name()) + "." + test.name(), skipReason(*result));
    }

    // A skip in SetUpTestSuite is recorded on the suite (whose cases this GoogleTest still runs).
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override
    {
        if (suite.ad_hoc_test_result().Skipped())
            write(std::string(suite.name()) + ".* (the suite's set-up)",
                  skipReason(suite.ad_hoc_test_result()));
    }

private:
    static std::string skipReason(const ::testing::TestResult& result)
    {
        std::string reason;
        for (int i = 0; i < result.total_part_count(); ++i)
            if (const auto& part = result.GetTestPartResult(i); part.skipped())
                reason = part.message();
        return reason;
    }

    void write(const std::string& what, const std::string& reason) const
    {
        std::ofstream out(file, std::ios::app);
        out << what << ": " << (reason.empty() ? std::string("(no reason given)") : oneLine(reason)) << "\n";
    }

    static std::string oneLine(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        for (auto& c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }

    std::filesystem::path file;
};

// A SIGPIPE ends the process as before, but first says where it was raised: without this, ctest
// shows only the signal's name. The first backtrace() call loads what it needs, so the handler
// itself allocates nothing.
extern "C" void reportBrokenPipe(int signalNumber)
{
    static constexpr char heading[] =
        "\nSIGPIPE: a write to a pipe or socket whose other end was closed, from:\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, heading, sizeof(heading) - 1);
    void* frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void reportBrokenPipes()
{
    void* frame[1];
    ::backtrace(frame, 1);
    struct sigaction action = {};
    action.sa_handler = reportBrokenPipe;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}
} // namespace

// Every test process runs with HOME (and the demo pack's folder) in a temporary folder of its own,
// so nothing touches a real profile or the machine-wide folders, and with JUCE's message manager set up on
// the main thread.
int main(int argc, char** argv)
{
    // A child that a test started runs its body and nothing else, with the parent's HOME.
    VARO::Test::runChildBodyIfAsked(argc, argv);

    char homeTemplate[] = "/tmp/varo-test-home-XXXXXX";
    if (const char* home = ::mkdtemp(homeTemplate))
    {
        ::setenv("HOME", home, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (std::string(home) + "/Documents").c_str(), 1);
        // The demo pack is looked for here, never in the machine-wide folder (nothing is there
        // unless a test puts it there).
        ::setenv("VARO_DEMO_PACK_DIR", (std::string(home) + "/Demo IR Pack").c_str(), 1);
        // No test reads the maker's site; the store tests run a server of their own.
        ::setenv("VARO_STORE_OFFLINE", "1", 1);
    }

    ::testing::InitGoogleTest(&argc, argv);
    reportBrokenPipes();

    if (const char* skipFolder = std::getenv("VARO_TEST_SKIP_DIR"); skipFolder != nullptr && *skipFolder != 0)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(skipFolder));

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        VARO::Test::installXErrorHandler();
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    std::filesystem::remove_all(homeTemplate, ignored);
    return result;
}
