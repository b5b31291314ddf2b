#include "Support/XErrorHandler.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <unistd.h>

// Every test process runs with HOME (and the demo pack's folder) in a temporary folder of its own,
// so nothing touches a real profile or the machine-wide folders, and with JUCE's message manager set up on
// the main thread.
int main(int argc, char** argv)
{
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
