#include "TD_core/DesktopLauncher.h"

#include <algorithm>
#include <cstdlib>

#include <unistd.h>

bool DesktopLauncher::isOpenableWebAddress(const juce::String& address)
{
    if (address.isEmpty())
        return false;
    for (auto c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;

    const auto lower = address.toLowerCase();
    juce::String rest;
    if (lower.startsWith("https://"))
        rest = address.substring(8);
    else if (lower.startsWith("http://"))
        rest = address.substring(7);
    else
        return false;

    const auto host = rest.upToFirstOccurrenceOf("/", false, false)
                          .upToFirstOccurrenceOf("?", false, false)
                          .upToFirstOccurrenceOf("#", false, false);
    return host.isNotEmpty() && !host.startsWith("-");
}

bool DesktopLauncher::openWebAddress(const juce::String& address)
{
    if (!isOpenableWebAddress(address))
        return false;
    return launch({opener, address});
}

bool DesktopLauncher::openFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    // An absolute path never starts with "-", so the opener cannot read it as an option.
    return launch({opener, file.getFullPathName()});
}

namespace
{
// Whether the program can be started: a path names an executable file, a bare name is looked up in
// PATH as the exec call would. A started child that cannot exec its program only exits, and the
// caller would be told the program started (for example no "xdg-open" on a minimal system).
bool canStart(const juce::String& program)
{
    const auto isExecutableFile = [](const juce::File& file)
    {
        return file.existsAsFile() && access(file.getFullPathName().toRawUTF8(), X_OK) == 0;
    };

    if (program.containsChar('/'))
        return juce::File::isAbsolutePath(program) && isExecutableFile(juce::File(program));

    const auto* path = std::getenv("PATH");
    for (const auto& folder : juce::StringArray::fromTokens(path != nullptr ? path : "", ":", ""))
        if (juce::File::isAbsolutePath(folder) && isExecutableFile(juce::File(folder).getChildFile(program)))
            return true;
    return false;
}
} // namespace

bool ChildProcessLauncher::launch(const juce::StringArray& programAndArguments)
{
    if (programAndArguments.isEmpty() || programAndArguments[0].isEmpty())
        return false;
    if (!canStart(programAndArguments[0]))
        return false;

    const juce::ScopedLock sl(lock);
    // isRunning() collects the exit status of a finished child, so none is left behind as a zombie.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const auto& child) { return !child->isRunning(); }),
                   children.end());

    auto child = std::make_unique<juce::ChildProcess>();
    if (!child->start(programAndArguments, 0))
        return false;
    children.push_back(std::move(child));
    return true;
}
