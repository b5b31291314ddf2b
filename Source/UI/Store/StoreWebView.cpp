/*
 * Runs the store page in a separate helper process and shows that process's window inside this
 * component. start() spawns the helper with a pipe each way, and a timer then reads its reports,
 * one per line, and turns them into callbacks to the owner. The "plug" report carries the window's
 * id, which updateEmbedding() embeds while the component is on screen. stopHelper() ends the
 * process and is shared by the destructor and the path for a helper that went by itself.
 */
#include "UI/Store/StoreWebView.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

StoreWebView::StoreWebView()
{
    setOpaque(false);
}

// The timer stops first so that no poll runs during the teardown, and the embedded window is
// released while the helper can still be alive.
StoreWebView::~StoreWebView()
{
    stopTimer();
    embedded.reset();
    stopHelper();
}

juce::File StoreWebView::findHelper()
{
    // Looks up the binary that holds this very function, which in a plugin is the plugin's own
    // library and not the host's program. A failed lookup returns an empty File, which start()
    // rejects.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&StoreWebView::findHelper), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    // The main program may be named without its folder: the process's own file is the same one then.
    const auto name = juce::String::fromUTF8(info.dli_fname);
    const auto binary = juce::File::isAbsolutePath(name)
                            ? juce::File(name)
                            : juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    return binary.getParentDirectory().getChildFile(helperName);
}

// Gives compact JSON on one line, such as ["A","B"]; an empty list gives [] because the value
// starts as an array.
juce::String StoreWebView::foldersToJson(const juce::StringArray& installedFolders)
{
    auto array = nlohmann::json::array();
    for (const auto& name : installedFolders)
        array.push_back(name.toStdString());
    // Invalid UTF-8 (it cannot come from a juce::String, but never abort on it) is replaced.
    return juce::String::fromUTF8(
        array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// True means only that the helper was spawned; trouble with the page arrives later through the
// callbacks. A second call while a helper is held returns false.
bool StoreWebView::start(const juce::String& pageUrl, const juce::String& origin,
                         const juce::StringArray& installedFolders)
{
    if (child > 0)
        return false;
    const auto helper = findHelper();
    if (!helper.existsAsFile())
        return false;

    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other processes the host may spawn meanwhile; a stray
    // copy of a write end would hide the end of the pipe from its reader.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(output, O_CLOEXEC) != 0)
    {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }

    // These strings own the text that the argument array points into, so they have to outlive the
    // spawn call.
    const std::string program = helper.getFullPathName().toStdString();
    const std::string url = pageUrl.toStdString();
    const std::string originText = origin.toStdString();
    const std::string folders = foldersToJson(installedFolders).toStdString();
    const char* arguments[] = {program.c_str(),    "--url",     url.c_str(),     "--origin",
                               originText.c_str(), "--folders", folders.c_str(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: the pipe ends are copied to descriptors 0 and 1 before everything from 3
    // up is closed. The copies do not inherit close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    const auto result =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), environ);
    // The helper's ends are closed here on success and failure alike. If this process kept
    // output[1], reading fromChild would never report that the helper has gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (result != 0)
    {
        ::close(input[1]);
        ::close(output[0]);
        return false;
    }

    child = pid;
    toChild = input[1];
    fromChild = output[0];
    ::fcntl(fromChild, F_SETFL, ::fcntl(fromChild, F_GETFL) | O_NONBLOCK);
    // The descriptor is non-blocking by now, so a poll on the message thread returns at once when
    // there is nothing to read.
    startTimerHz(30);
    return true;
}

// Can be called repeatedly, as each handle is set to -1 once released. The pipes are closed before
// the wait so that the helper sees the end of its input; the wait can hold the calling thread for
// about half a second.
void StoreWebView::stopHelper()
{
    if (toChild >= 0)
    {
        // The helper may have gone already: its closed pipe must not raise SIGPIPE, which would end
        // the host. The signal is blocked on this thread for the write and a pending one taken back.
        sigset_t pipeSignal, previous;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        if (::write(toChild, "quit\n", 5) < 0 && errno == EPIPE)
        {
            // A zero timeout only collects a signal that is already pending, before the old mask
            // is restored.
            const timespec noWait{0, 0};
            ::sigtimedwait(&pipeSignal, nullptr, &noWait);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(toChild);
        toChild = -1;
    }
    if (fromChild >= 0)
    {
        ::close(fromChild);
        fromChild = -1;
    }
    if (child <= 0)
        return;

    // It quits as soon as it reads the end of its input; a helper that hangs is killed.
    const auto deadline = juce::Time::getMillisecondCounter() + 500;
    // 0 means still running. The pid (now reaped) or -1 (no such child to wait for) ends the loop.
    while (::waitpid(child, nullptr, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            break;
        }
        juce::Thread::sleep(5);
    }
    child = -1;
}

void StoreWebView::timerCallback()
{
    if (fromChild < 0)
        return;

    char buffer[4096];
    for (;;)
    {
        const auto received = ::read(fromChild, buffer, sizeof(buffer));
        if (received > 0)
        {
            pending.append(buffer, static_cast<size_t>(received));
            if (pending.size() > 65536)
                pending.clear(); // no report is that long
            continue;
        }
        if (received < 0 && (errno == EAGAIN || errno == EINTR))
            break;

        // The helper has gone.
        stopTimer();
        // With the id cleared, a later visibility change cannot embed the dead window again.
        plugWindow = 0;
        embedded.reset();
        stopHelper();
        if (onHelperEnded)
            onHelperEnded();
        return;
    }

    // Each report may delete this component: take one line at a time and stop when gone.
    juce::Component::SafePointer<StoreWebView> self(this);
    for (auto end = pending.find('\n'); end != std::string::npos && self != nullptr; end = pending.find('\n'))
    {
        // An unfinished last line stays in the buffer for a later poll: "loaded\niniti" handles
        // "loaded" and keeps "initi".
        const auto line = pending.substr(0, end);
        pending.erase(0, end + 1);
        handleLine(line);
    }
}

void StoreWebView::handleLine(const std::string& line)
{
    // Only the first usable id is taken: "plug 123" stores 123, and later plug lines match no
    // branch. Text that is not a number parses as 0, which leaves the id unset.
    if (line.rfind("plug ", 0) == 0 && plugWindow == 0)
    {
        plugWindow = std::strtoul(line.c_str() + 5, nullptr, 10);
        updateEmbedding();
    }
    else if (line == "loaded")
    {
        if (onPageFinished)
            onPageFinished();
    }
    else if (line == "failed")
    {
        if (onNetworkError)
            onNetworkError();
    }
    else if (line == "initialised")
    {
        if (onPageInitialised)
            onPageInitialised();
    }
    else if (line.rfind("open ", 0) == 0)
    {
        if (onNewWindow)
            onNewWindow(juce::String::fromUTF8(line.c_str() + 5));
    }
}

void StoreWebView::visibilityChanged()
{
    updateEmbedding();
}

void StoreWebView::parentHierarchyChanged()
{
    updateEmbedding();
}

// Called whenever one of its three conditions may have changed, so the id and the visibility can
// arrive in either order; it does nothing when the state already fits.
void StoreWebView::updateEmbedding()
{
    const bool wanted = plugWindow != 0 && isShowing() && getPeer() != nullptr;
    if (wanted && embedded == nullptr)
    {
        // The flags let the page take keyboard focus and stop the helper's window from resizing
        // this component.
        embedded = std::make_unique<juce::XEmbedComponent>(plugWindow, true, false);
        addAndMakeVisible(*embedded);
        // Called directly because this component's own size has not changed, so JUCE would not
        // call it.
        resized();
    }
    else if (!wanted && embedded != nullptr)
    {
        // Unmaps the helper's window and hands it back to the root window.
        embedded.reset();
    }
}

void StoreWebView::resized()
{
    if (embedded != nullptr)
        embedded->setBounds(getLocalBounds());
}
