#pragma once

#include "Dsp/SlotEq.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The interactive graph of one slot's five-band EQ: the IR's spectrum behind, level labels, the EQ
// trim as a tinted band, the combined response of the five bands, the 0 dB line and one node per
// band, plus a readout of the frequency under the pointer (or of the trim). It mirrors the slot's
// sixteen EQ parameters in a cache and sends every edit to those parameters through the undo manager.
//
// Nodes: drag to move frequency and gain (Cmd: Q; Shift: a fifth of the speed), wheel over the
// selected node for Q, double click or Alt-click to reset the band. Each drag is one undo step; wheel
// steps on the same slot and band within wheelCoalesceMs share one.
//
// Parameters may change on any thread: the listener only stores the value in the cache and raises a
// flag (or, on the message thread, triggers the refresh directly); a message-thread timer picks the
// flag up. The timer also notices a new sample rate and a new display scale.
class EQDisplay : public juce::Component,
                  private juce::AudioProcessorParameter::Listener,
                  private juce::AsyncUpdater,
                  private juce::Timer
{
public:
    static constexpr int numBands = Filters::SlotEq::numBands;
    static constexpr int numCurvePoints = 512;
    static constexpr int numParameters = numBands * 3 + 1;
    static constexpr std::array<float, numBands> defaultFreqs{80.0f, 220.0f, 640.0f, 1800.0f, 5000.0f};
    // The slot filters' band table, as kinds: 0 low shelf, 1 peak, 2 high shelf.
    static constexpr std::array<int, numBands> bandTypes = []
    {
        using Type = Filters::SlotEq::BiquadType;
        std::array<int, numBands> kinds{};
        for (std::size_t band = 0; band < kinds.size(); ++band)
        {
            const auto type = Filters::SlotEq::bandTypes[band];
            kinds[band] = type == Type::LowShelf ? 0 : type == Type::HighShelf ? 2 : 1;
        }
        return kinds;
    }();
    // The rate the curve is computed for while the processor reports none (not yet prepared).
    static constexpr double fallbackSampleRate = 48000.0;
    static constexpr double wheelCoalesceMs = 500.0;
    static constexpr float nodeHitRadius = 12.0f;
    static constexpr float spectrumFloorDb = -60.0f;
    static constexpr float spectrumCeilingDb = 10.0f;

    struct BandValues
    {
        float frequency;
        float q;
        float gainDb;
    };

    // Milliseconds on a steady clock; the wheel's grouping window is measured on it.
    using Clock = std::function<double()>;

    // clock: the real millisecond counter when empty (tests drive their own).
    EQDisplay(juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undoManager, int slot,
              std::function<double()> sampleRateSource, Clock clock = {});
    ~EQDisplay() override;

    // A click on a node, or the undo or redo of an edit of that band, selected the band (-1: a click
    // that hit no node).
    std::function<void(int)> onBandSelected;
    // Selects a slot in the state; copied into the undo actions.
    std::function<void(int)> selectSlot;
    // After every refresh of the curve.
    std::function<void()> onCurveChanged;

    void attachToSlot();
    void detachFromSlot();
    void setSlot(int slot);
    int getSlot() const noexcept { return slotIndex.load(); }

    void recalculateCurve();
    void setSpectrumData(std::vector<float> levelsDb);
    void clearSpectrum();

    void setSelectedBand(int band);
    int getSelectedBand() const noexcept { return selectedBand; }
    int getHoveredBand() const noexcept { return hoveredBand; }
    void setBypassed(bool shouldBeBypassed);
    bool isBypassed() const noexcept { return bypassed; }
    void setShowTrimReadout(bool show);

    float getTrimDb() const noexcept { return trimDb.load(); }
    BandValues getBand(int band) const;

    // Horizontal position of a frequency as a fraction of the width, and the frequency at a column.
    float getXPositionForFrequency(float hz) const;
    float xToFreq(float x) const;
    // The level axis: +15 dB at the top edge, -15 dB at the bottom.
    float yForDb(float db) const;

    static float curveFrequency(int point);
    const std::array<float, numCurvePoints>& getCurveDb() const noexcept { return curveDb; }
    double getCurveSampleRate() const noexcept { return curveSampleRate; }
    float getRenderScale() const noexcept { return renderScale; }
    const juce::Image& getCurveImage() const noexcept { return curveImage; }
    const juce::Image& getSpectrumImage() const noexcept { return spectrumImage; }
    const juce::Path& getSpectrumPath() const noexcept { return spectrumPath; }

    juce::Point<float> nodePosition(int band) const;
    int findNodeAt(juce::Point<float> position) const;
    void resetBandToDefaults(int band);
    std::function<void()> makeBandSelectCallback(int band);
    // What the readout shows now (empty: none).
    juce::String readoutText() const;

    // Runs the refresh a parameter change asked for, at once (tests; the timer does it otherwise).
    void refreshNow();

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void handleAsyncUpdate() override;
    void timerCallback() override;

    double currentSampleRate() const;
    float currentRenderScale() const;
    void rebuildCurveImage();
    void rebuildSpectrumPath();
    void refresh();

    juce::RangedAudioParameter* parameterFor(int band, int which) const; // which: 0 freq, 1 Q, 2 gain
    float normalisedValue(juce::RangedAudioParameter* parameter) const;
    void beginGestures(int band, bool q);
    void endGestures(int band, bool q);

    juce::AudioProcessorValueTreeState& parameterState;
    juce::UndoManager* undoManager;
    std::atomic<int> slotIndex;
    std::function<double()> sampleRateSource;
    Clock clock;

    // Resolved on the message thread by attachToSlot; the listener only reads them while registered.
    std::array<juce::RangedAudioParameter*, numParameters> parameters{};
    std::array<std::atomic<int>, numParameters> parameterIndices{};
    std::array<std::atomic<float>, numParameters> cache{};
    std::atomic<float>& trimDb = cache[numParameters - 1];
    std::atomic<bool> refreshPending{false};
    // Built on the message thread; compared without asking the message manager (which locks).
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();
    bool attached = false;

    std::array<float, numCurvePoints> curveDb{};
    juce::Path curvePath;
    juce::Image curveImage;
    double curveSampleRate = 0.0;

    std::vector<float> spectrumDb;
    juce::Path spectrumPath;
    juce::Image spectrumImage;

    float renderScale = 1.0f;
    juce::Image nodeImage, nodeHoverImage, nodeSelectedImage, nodeSelectedHoverImage;
    std::unique_ptr<juce::Drawable> midLine;
    juce::Font dbLabelFont, readoutFont;

    int selectedBand = -1;
    int hoveredBand = -1;
    int draggingBand = -1;
    bool dragMoved = false;
    bool adjustingQ = false;
    juce::Point<float> mouseDownPosition, lastDragPosition;
    float startFrequency = 0.0f, startQ = 0.0f, startGain = 0.0f;
    float hoverFrequency = -1.0f;
    bool showFrequencyReadout = false;
    bool bypassed = false;
    bool showTrimReadout = false;

    // The wheel's own transaction: joined only by the next wheel step on the same slot and band
    // within the time window, while nothing else has been recorded since. Empty: no wheel step to join.
    std::optional<double> lastWheelTime;
    int lastWheelSlot = -1;
    int lastWheelBand = -1;
    juce::String lastWheelTransaction;
    int lastWheelActionCount = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EQDisplay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQDisplay)
};
