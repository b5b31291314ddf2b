#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <set>
#include <unistd.h>

namespace
{
// JUCE installs X error handlers only in standalone applications; without one, an X error in a
// test that opens a real window ends the process. Logged and ignored instead, when X is there.
// The leading fields of Xlib's XErrorEvent.
struct XErrorFields
{
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};

extern "C" int logXError(void* /*display*/, void* event)
{
    const auto* fields = static_cast<const XErrorFields*>(event);
    // Xvfb has no window manager, so JUCE's reads of its properties fail on every window: say each
    // kind of error once.
    static std::set<std::pair<int, int>> seen;
    if (!seen.insert({fields->errorCode, fields->requestCode}).second)
        return 0;
    std::fprintf(stderr, "X error %d (request %d) ignored by the test runner\n", fields->errorCode,
                 fields->requestCode);
    return 0;
}

void installXErrorHandler()
{
    if (void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetErrorHandler")))
            set(&logXError);
    }
}
} // namespace

// Every test process runs with HOME in a temporary folder of its own, so nothing touches a real
// profile, and with JUCE's message manager set up on the main thread.
int main(int argc, char** argv)
{
    char homeTemplate[] = "/tmp/varo-test-home-XXXXXX";
    if (const char* home = ::mkdtemp(homeTemplate))
    {
        ::setenv("HOME", home, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (std::string(home) + "/Documents").c_str(), 1);
    }

    ::testing::InitGoogleTest(&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        installXErrorHandler();
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    std::filesystem::remove_all(homeTemplate, ignored);
    return result;
}
