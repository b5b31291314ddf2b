#pragma once

#include "Library/FileBrowserService.h"
#include "Library/IRAnalysis.h"
#include "UI/Common/LoadingSpinner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

// Turns the analysis data the library delivers into the IR list's spectrum thumbnails (a 100-column
// heat strip from 20 Hz to 20 kHz with the spectrum curve over it) and keeps the most recently used
// 250 of them, keyed by content digest.
//
// The IR list asks for the digests near its view (markRequested). Every request ends: an answer
// with usable data gives a picture, an answer without it, or no answer within requestTimeoutMs,
// gives a blank picture (so the cell stops its spinner and nothing is asked for again), and a newer
// list (listReplaced) forgets the open requests and the blank pictures so that their digests may be
// asked for once more. Message thread only.
class SpectrogramImageCache : public FileBrowserService::Listener
{
public:
    struct RenderSettings
    {
        IRAnalysis::Settings analysis; // heat strip fields, tilt and curve smoothing
        float spectrumMinDb = -40.0f;
        float spectrumMaxDb = 10.0f;
        float spectrumGamma = 1.0f;
        float spectrumShadowAlpha = 0.2f;
    };

    struct CacheEntry
    {
        juce::Image image;
        IRAnalysis::IRAnalysisData analysis;
        std::vector<float> miniSpectrumDb;
        std::list<std::string>::iterator lruPosition;
        bool blank = false; // no analysis could be had: a transparent picture without curve
        // The curve drawn once for the last cell size and display scale it was painted at.
        juce::Image curveImage;
        juce::Point<int> curveSize;
        float curveScale = 0.0f;
    };

    static constexpr int defaultMaxEntries = 250;
    static constexpr juce::uint32 defaultRequestTimeoutMs = 8000;
    static constexpr int thumbnailWidth = 100;

    explicit SpectrogramImageCache(FileBrowserService& service);
    ~SpectrogramImageCache() override;

    // The thumbnail settings of the IR list.
    static RenderSettings defaultSettings();

    // The heat strip of a 1200-band heatmap base (100 x heatmapRows, ARGB); a null image when the
    // base does not hold 1200 values or the height is not positive.
    static juce::Image renderHeatStrip(const std::vector<float>& heatmapBaseDb,
                                       const RenderSettings& settings);

    // The picture of a digest, counted as use; a null image when there is none. Blank pictures are
    // transparent images.
    juce::Image getImage(const juce::String& contentHash);
    // Whether a picture (blank or not) or an open request exists, without counting as use.
    bool hasEntry(const juce::String& contentHash) const;
    bool isRequested(const juce::String& contentHash) const;
    const CacheEntry* findEntry(const juce::String& contentHash) const;
    // The spectrum curve of a digest drawn into a transparent image of width x height points at
    // the given display scale, made once and kept until the size or scale changes; null without a
    // curve. Does not count as use.
    juce::Image getCurveImage(const juce::String& contentHash, int width, int height, float scale);

    // Records a digest the IR list asks for; false when it has a picture or an open request.
    bool markRequested(const juce::String& contentHash);
    // Turns requests older than the time-out into blank pictures; true when any did.
    bool expireRequests();
    // A newer list replaced the rows: open requests and blank pictures are forgotten.
    void listReplaced();

    size_t size() const noexcept { return entries.size(); }
    size_t numRequested() const noexcept { return requestedHashes.size(); }

    void irListSnapshotChanged(std::shared_ptr<IRListSnapshot>) override {}
    void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot>) override {}
    void analysisDataReady(const FileBrowserBackend::AnalysisMap& data) override;

    std::function<void()> onImagesUpdated;

    // Test seams: the clock of the time-out and the sizes.
    std::function<juce::uint32()> clock = []
    {
        return juce::Time::getMillisecondCounter();
    };
    juce::uint32 requestTimeoutMs = defaultRequestTimeoutMs;
    int maxEntries = defaultMaxEntries;
    RenderSettings settings = defaultSettings();

private:
    void store(const std::string& key, juce::Image image, const IRAnalysis::IRAnalysisData& analysis,
               std::vector<float> curve, bool blank);
    juce::Image blankImage();

    FileBrowserService& service;
    std::list<std::string> lruOrder;
    std::unordered_map<std::string, CacheEntry> entries;
    std::unordered_map<std::string, juce::uint32> requestedHashes; // digest -> time asked
    juce::Image sharedBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrogramImageCache)
};

// The Preview cell of a list row: its background, a spinner until the picture exists, and the
// picture with the spectrum curve. Takes no clicks (they reach the row). Message thread only.
class SpectrogramPreviewCell : public juce::Component
{
public:
    SpectrogramPreviewCell();
    ~SpectrogramPreviewCell() override;

    // Binds the cell to a digest of a cache (the table's refresh); touches nothing when neither
    // changed. The spinner runs until the cache holds a picture for the digest.
    void setContent(const juce::String& contentHash, SpectrogramImageCache* cache);
    LoadingSpinner& getSpinner() noexcept { return spinner; }
    const juce::String& getContentHash() const noexcept { return contentHash; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics&) override {}
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String contentHash;
    SpectrogramImageCache* cache = nullptr;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> background;
    LoadingSpinner spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrogramPreviewCell)
};
