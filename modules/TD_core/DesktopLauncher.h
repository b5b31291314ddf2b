#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Opens web pages and files with the desktop's default application, never through a shell: the
// program is started with an argument list, so no character of an address or path has a meaning to
// anything but the opened program.
class DesktopLauncher
{
public:
    virtual ~DesktopLauncher() = default;

    // Starts a program (first entry) with its arguments; true when it started.
    virtual bool launch(const juce::StringArray& programAndArguments) = 0;

    // Opens an http or https address in the default browser. Other schemes, addresses with
    // control characters and addresses without a host are refused (false).
    bool openWebAddress(const juce::String& address);

    // Opens an existing regular file with its default application; false for anything else.
    bool openFile(const juce::File& file);

    // True for an http or https address with a host and no blanks or control characters.
    static bool isOpenableWebAddress(const juce::String& address);

    static constexpr const char* opener = "xdg-open";
};

// Starts programs as child processes (no shell) and reaps them once they have finished.
class ChildProcessLauncher : public DesktopLauncher
{
public:
    ChildProcessLauncher() = default;
    ~ChildProcessLauncher() override = default;

    bool launch(const juce::StringArray& programAndArguments) override;

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE(ChildProcessLauncher)
};
