#pragma once

#include "Dsp/Calibration/LevelAnalyzer.h"
#include "Dsp/ParameterConnectedProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

enum class CalibrationPhase : int
{
    Idle = 0,
    Listening = 1,
    Complete = 2,
    // A run stopped early; becomes Complete a short while later.
    Finishing = 4
};

struct CalibrationSettings
{
    float loudestFraction = 0.5f;
    float highPassHz = 90.0f;
    float lowPassHz = 10000.0f;
    float tiltHz = 800.0f;
    float tiltDb = 2.0f;
    float peakHz = 2300.0f;
    float peakDb = 1.5f;
    float peakQ = 0.4f;
};

// The level calibration: listens to eight seconds of the player's audible signal (after the slot
// blend, filtered through a fixed side chain) and sets the speaker-dynamics amount from the level of
// its loudest half: a quiet signal gets a high amount, a hot one a low amount.
//
// The audio thread only analyses and sets atomics: when a run ends there (its window is full) it
// flags the recommendation, and a message-thread timer of the calibration picks it up, computes it
// and hands it to whoever sets the amount (as one change gesture). The delayed step from Finishing to
// Complete runs on that same timer, so nothing outlives the calibration.
class LevelCalibrationProcessor : public ParameterConnectedProcessor,
                                  public juce::ChangeBroadcaster,
                                  private juce::Timer
{
public:
    static constexpr float windowMs = 8000.0f;
    static constexpr int finishingDelayMs = 200;
    static constexpr int pollIntervalMs = 20;
    // The stop button ends a run only outside this fill range; inside it, the run goes on.
    static constexpr float stopIgnoredFrom = 0.01f;
    static constexpr float stopIgnoredTo = 0.2f;
    // Below this fill a run ends without a recommendation.
    static constexpr float minimumFillForRecommendation = 0.2f;

    // Sets the speaker-dynamics amount (0 to 150) as one change gesture. Message thread.
    using AmountSetter = std::function<void(float amount)>;

    // Message thread. A recommendation goes to setAmount (none is applied when it is empty).
    explicit LevelCalibrationProcessor(AmountSetter setAmount);
    ~LevelCalibrationProcessor() override;

    // Host's preparing thread, after `stereo` was set; ends with reset().
    void prepare(const juce::dsp::ProcessSpec& spec) override;
    // Audio thread: analyses channel 0 (and channel 1 when stereo); never changes the audio.
    void process(const juce::dsp::ProcessContextReplacing<float>& context) override;
    // Empties the rings and the side-chain states (the second pair only when stereo).
    void reset() override;

    // Message thread: starts a run (the rings keep what they hold).
    void startListening();
    // Ends a run: Idle below 1 % fill, Finishing (then Complete) below a full window, else Complete;
    // the recommendation follows on the message thread. Any thread; never blocks or allocates.
    void stopListening() noexcept;
    // What the calibrate button does when switched off: ends the run unless its fill lies between 1 %
    // and 20 %, where it goes on. Message thread.
    void requestStop();
    // Forgets the result and ends a run in progress without a recommendation, its recording dropped
    // (the panel's reset gesture). The amount keeps its value. Message thread.
    void clearResult();
    // Ends a run whose recommendation has not been applied yet as if it had never started: nothing
    // is recommended, the recording is dropped and the result of the run before comes back (its
    // phase too). Does nothing outside a run, or once the run's amount is set. Message thread.
    void cancelRun();
    // Whether a recommendation was applied since the last run started.
    bool isCalibrationComplete() const noexcept { return calibrationComplete.load(); }
    // What the host state carries: the result as it stands outside a run. While a run is under way
    // that is the result from before it, since a restore never resumes a run.
    bool completionToSave() const noexcept;
    void restoreCompletion(bool complete);

    CalibrationPhase getPhase() const noexcept { return static_cast<CalibrationPhase>(phase.load()); }
    bool isListening() const noexcept { return firstAnalyzer.listening.load(); }
    // The larger fill of the two analyzers, 0 to 1.
    float getFill() const noexcept;
    // While listening: whether every analysed channel's last block was below the gate.
    bool isWaitingForAudio() const noexcept;

    // Message thread: the recommendation rule. Does nothing below 20 % fill; otherwise sets the
    // amount as one change gesture, marks the calibration complete and empties the rings.
    void calculateRecommendedVaroValue();

    // The amount (0 to 150) for a level (linear RMS of the loudest half).
    static float amountForLevel(float level) noexcept;

    // Runs what the timer would run now (a pending recommendation, a due Finishing step).
    // Message thread.
    void handlePendingWork();

    LevelAnalyzer& getFirstAnalyzer() noexcept { return firstAnalyzer; }
    LevelAnalyzer& getSecondAnalyzer() noexcept { return secondAnalyzer; }
    const CalibrationSettings& getSettings() const noexcept { return settings; }

private:
    void timerCallback() override { handlePendingWork(); }
    void configureSideChain(SideChainEQ& sideChain) const;
    void resetUnlocked();
    // The RMS of the loudest share of what the analyzer recorded; drains its ring.
    float loudestLevel(LevelAnalyzer& analyzer) const;
    // Waits (briefly) until the audio thread is outside process.
    void waitForAudioToLeave() const;

    // Ends the run on the message thread: listening stops, a pending recommendation is dropped and
    // the rings are emptied once the audio thread is outside process.
    void abandonRun();

    std::atomic<bool> calibrationComplete{false};
    // The result when the current run started, for cancelRun and saving.
    std::atomic<bool> completeBeforeRun{false};
    std::atomic<int> phase{static_cast<int>(CalibrationPhase::Idle)};
    LevelAnalyzer firstAnalyzer{windowMs};
    LevelAnalyzer secondAnalyzer{windowMs};
    SideChainEQ firstSideChain;
    SideChainEQ secondSideChain;
    CalibrationSettings settings;
    AmountSetter setAmount;

    // Set where a run ends; the timer computes the recommendation.
    std::atomic<bool> recommendationPending{false};
    // When Finishing becomes Complete (Time::getMillisecondCounter).
    std::atomic<juce::uint32> finishingDue{0};
    // Set while the audio thread is inside process: the rings are drained only outside it.
    std::atomic<bool> audioInside{false};
    // Between the preparing thread and the message thread's drain (never taken on the audio thread).
    mutable std::mutex analysisMutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelCalibrationProcessor)
};
