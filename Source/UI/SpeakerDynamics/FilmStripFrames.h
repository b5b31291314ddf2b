#pragma once

#include "td_base/JoinedPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace VARO::Imaging
{
// The frames of one embedded film strip, each resampled (Lanczos-3) to one pixel size.
struct FrameSet
{
    int width = 0;
    int height = 0;
    std::vector<juce::Image> frames;
    // Whether these are the frames of the strip's small preview, drawn scaled until sharp ones arrive.
    bool preview = false;

    // The pixel memory the frames hold.
    std::size_t bytes() const noexcept;
};

// The process's film-strip frames: every strip is cut and resampled once per pixel size and the
// result shared by every display that shows it at that size, across the instances of the process.
// A set lives while a display holds it. Sets are made on a thread of their own ("Film strips", so a
// panel's displays never wait behind the knobs' resampling): the strip is decoded there and dropped
// again once its frames are made, so only the frames stay in memory. Shared through
// juce::SharedResourcePointer; message thread only.
//
// The thread lives inside this object, so it must not outlive it: the destructor asks a running job
// to stop and joins the thread. A job looks for that request before each frame and every few rows
// of a frame, so the wait is short (at most one decode of a strip); it never times out, so the
// thread is never stopped by force and the job never runs on in freed memory.
class FilmStripFrames
{
public:
    // Someone waiting for a set; told on the message thread when it is ready.
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual void framesReady(std::shared_ptr<const FrameSet> frames) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE(Client)
    };

    FilmStripFrames();
    ~FilmStripFrames();

    // How many frames the embedded strip holds (its height over the frame height, whole frames only),
    // read from its header without decoding it; 0 for an unknown strip or one that is no PNG.
    static int frameCountOf(const juce::String& fileName, int frameHeight);

    static constexpr const char* threadName = "Film strips";

    // The strip's frames at width x height pixels: given at once when a display holds them already,
    // otherwise made in the background and handed to the client when ready (nothing when the client
    // has gone by then). Returns what is there now, or null.
    std::shared_ptr<const FrameSet> request(const juce::String& fileName, int frameHeight, int width,
                                            int height, Client& client);

    // Something to draw at once while the set of a size is being made: the live set of the same
    // strip whose width is nearest, or else the strip's preview (a copy at a quarter of its size,
    // "<name>_preview.png", decoded here on first use and kept while a display holds it). Null for
    // a strip without either.
    std::shared_ptr<const FrameSet> provisional(const juce::String& fileName, int frameHeight, int width);

    // The name of a strip's preview.
    static juce::String previewFileName(const juce::String& fileName);

    // How many sets were made since the process started, and how many are being made now.
    int getNumSetsMade() const noexcept { return setsMade; }
    int getNumPending() const noexcept { return static_cast<int>(pending.size()); }

    // The pixel memory of the sets that displays hold now.
    std::size_t bytesInUse() const;

    class MakeJob;

    // For tests: holds a running job at a known point (once it has started, before it decodes the
    // strip) and tells when a teardown waits for a running job. Unset and unused in the product; a
    // test sets it before the job starts and clears it once the job is over.
    struct JobSeam
    {
        std::function<void(const std::function<bool()>& stopRequested)> holdInsideJob;
        std::atomic<int> teardownsWaiting{0};
    };
    static JobSeam& jobSeamForTests();

private:
    using Key = std::tuple<juce::String, int, int, int>;

    void deliver(const Key& key, std::shared_ptr<const FrameSet> frames);

    std::unique_ptr<td::JoinedPool> pool = std::make_unique<td::JoinedPool>(threadName, 1);
    std::map<Key, std::weak_ptr<const FrameSet>> made;
    std::map<std::pair<juce::String, int>, std::weak_ptr<const FrameSet>> previews;
    std::map<Key, std::vector<juce::WeakReference<Client>>> pending;
    int setsMade = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(FilmStripFrames)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilmStripFrames)
};

// What a film-strip display uses to draw: follows the component's physical pixel size (its size
// times the editor's zoom and the display's scale), asks the shared frames for that size once it
// has stayed put for a moment, and draws a frame into the component's bounds. Until the frames of
// the new size arrive it draws those it has, scaled; before any have arrived it draws the shared
// frames' provisional set (another size's, or the strip's preview), so it draws from its first paint.
class FrameResampler : private FilmStripFrames::Client
{
public:
    FrameResampler(juce::Component& display, juce::String fileName, int frameHeight);
    ~FrameResampler() override;

    int getNumFrames() const noexcept { return numFrames; }
    // Checks the component's physical size; a changed size is asked for after it has held for a few
    // checks in a row (the editor's zoom changes no component's size, so the owner calls this from
    // its timer as well as on resizes).
    void followSize();
    // Asks for the current size at once.
    void requestNow();

    void drawFrame(juce::Graphics& g, int index) const;

    // The frames drawn now (null until the first set arrives).
    const FrameSet* getFrames() const noexcept { return frames.get(); }
    bool hasFramesForCurrentSize() const noexcept;
    // Whether the frames drawn are those of the component's physical size now.
    bool isUpToDate() const;

    // Checks in a row a new size must hold before it is asked for.
    static constexpr int settleChecks = 6;

private:
    void framesReady(std::shared_ptr<const FrameSet> newFrames) override;
    juce::Point<int> physicalSize() const;

    juce::Component& component;
    const juce::String file;
    const int frameHeight;
    const int numFrames;
    juce::SharedResourcePointer<FilmStripFrames> shared;
    std::shared_ptr<const FrameSet> frames;
    juce::Point<int> requested;
    juce::Point<int> candidate;
    int candidateChecks = 0;
};
} // namespace VARO::Imaging
