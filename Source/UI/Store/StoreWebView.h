#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

// The store's web view: the helper program "VAROStoreView" (WebKitGTK), started with an argument
// vector and embedded into this component through XEmbed. The helper lies next to the binary that
// holds this code. Its reports arrive on the message thread, read from its output by a timer.
//
// The helper's window is embedded only while this component is showing: JUCE's XEmbedComponent maps
// its window whenever it sits in a window, whatever the visibility of its parents, so a hidden web
// view would otherwise still cover what lies under it (with a white page while nothing is drawn).
// Hiding the component again gives the helper's window up; the helper may end then.
class StoreWebView : public juce::Component, private juce::Timer
{
public:
    StoreWebView();
    // Ends the helper: its input is closed (it quits), and after a short bounded wait it is killed.
    ~StoreWebView() override;

    static constexpr const char* helperName = "VAROStoreView";

    // Starts the helper on the page; the bridge answers only pages of the origin. False when the
    // helper is missing or cannot be started (nothing is reported then).
    bool start(const juce::String& pageUrl, const juce::String& origin,
               const juce::StringArray& installedFolders);
    bool isRunning() const noexcept { return child > 0; }
    bool isEmbedded() const noexcept { return embedded != nullptr; }
    // The helper's process, while it runs.
    pid_t getHelperProcessId() const noexcept { return child; }

    // Reports of the helper, on the message thread. Any of them may delete this component.
    std::function<void()> onPageFinished;
    std::function<void()> onNetworkError;
    std::function<void()> onPageInitialised;
    std::function<void(const juce::String& address)> onNewWindow;
    // The helper ended or could not show anything (no display, WebKit failed).
    std::function<void()> onHelperEnded;

    // The helper next to the binary (shared object or program) that holds this code.
    static juce::File findHelper();
    // The folder names as a JSON array of strings.
    static juce::String foldersToJson(const juce::StringArray& installedFolders);

    void resized() override;

private:
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void updateEmbedding();
    void handleLine(const std::string& line);
    void stopHelper();

    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string pending;
    unsigned long plugWindow = 0;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreWebView)
};
