/*
 * Measures how loud the incoming signal is and turns that into a recommended amount, which it
 * hands to the setter given at construction. During a run the audio thread feeds one analyzer per
 * channel until a ring is full or a stop is requested. Ending a run only sets atomics.
 * handlePendingWork later picks up the request, waits until the audio thread is out of process,
 * and calculates. The listening flags and audioInside keep the two threads off the same ring,
 * while analysisMutex covers preparing, resetting and calculating.
 */
#include "Dsp/Calibration/LevelCalibrationProcessor.h"

#include <cmath>
#include <thread>

namespace
{
// Converts decibels to an amplitude factor, or gives 0 when limit is false, which callers use for
// values at or beyond 100 dB of cut. For example, 2 dB gives 10^0.1, about 1.259.
float gainFromDecibels(float decibels, bool limit)
{
    return limit ? std::pow(10.0f, decibels / 20.0f) : 0.0f;
}
} // namespace

LevelCalibrationProcessor::LevelCalibrationProcessor(AmountSetter amountSetter)
    : setAmount(std::move(amountSetter))
{
    jassert(setAmount != nullptr);

    firstAnalyzer.sideChain = [this](juce::AudioBuffer<float>& buffer)
    {
        firstSideChain.process(buffer);
    };
    secondAnalyzer.sideChain = [this](juce::AudioBuffer<float>& buffer)
    {
        secondSideChain.process(buffer);
    };

    // Gives the filters their settings up front. prepare computes the coefficients again for the
    // real sample rate.
    configureSideChain(firstSideChain);
    configureSideChain(secondSideChain);

    startTimer(pollIntervalMs);
}

LevelCalibrationProcessor::~LevelCalibrationProcessor()
{
    // Stopped before the members are destroyed, so that no timer callback meets them half gone.
    stopTimer();
}

void LevelCalibrationProcessor::configureSideChain(SideChainEQ& sideChain) const
{
    sideChain.highPassHz = settings.highPassHz;
    sideChain.lowPassHz = settings.lowPassHz;
    sideChain.shelfHz = settings.tiltHz;
    sideChain.highShelfGain = gainFromDecibels(settings.tiltDb, settings.tiltDb > -100.0f);
    // The low shelf gets the opposite of the tilt: 2 dB raises the highs by 2 dB and lowers the
    // lows by 2 dB around tiltHz.
    sideChain.lowShelfGain = gainFromDecibels(-settings.tiltDb, settings.tiltDb < 100.0f);
    sideChain.peakHz = settings.peakHz;
    sideChain.peakGain = gainFromDecibels(settings.peakDb, settings.peakDb > -100.0f);
    sideChain.peakQ = settings.peakQ;
    sideChain.updateParameters();
}

void LevelCalibrationProcessor::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Keeps the rings from being resized while a calculation drains them.
    const std::lock_guard<std::mutex> lock(analysisMutex);
    firstAnalyzer.prepare(spec);
    firstSideChain.prepare(spec);
    if (stereo)
    {
        secondAnalyzer.prepare(spec);
        secondSideChain.prepare(spec);
    }
    resetUnlocked();
}

void LevelCalibrationProcessor::reset()
{
    const std::lock_guard<std::mutex> lock(analysisMutex);
    resetUnlocked();
}

// The caller must hold analysisMutex. The mutex is not recursive, so a holder that called reset
// instead would lock it twice.
void LevelCalibrationProcessor::resetUnlocked()
{
    firstAnalyzer.reset();
    firstSideChain.reset();
    if (stereo)
    {
        secondAnalyzer.reset();
        secondSideChain.reset();
    }
}

void LevelCalibrationProcessor::process(const juce::dsp::ProcessContextReplacing<float>& context)
{
    // Announce first, then look at the flag: the message thread clears the flag first, then looks
    // at this, so either it sees the audio thread inside or the audio thread sees the flag clear.
    audioInside.store(true);
    if (!firstAnalyzer.listening.load())
    {
        audioInside.store(false);
        return;
    }

    const auto& block = context.getOutputBlock();
    const auto numSamples = static_cast<int>(block.getNumSamples());
    const auto numChannels = static_cast<int>(block.getNumChannels());

    if (numChannels > 0)
    {
        // The buffer refers to the block's own samples, so nothing is copied here.
        float* channel0[] = {block.getChannelPointer(0)};
        juce::AudioBuffer<float> first(channel0, 1, numSamples);
        firstAnalyzer.process(first);
    }
    if (stereo && numChannels > 1)
    {
        float* channel1[] = {block.getChannelPointer(1)};
        juce::AudioBuffer<float> second(channel1, 1, numSamples);
        secondAnalyzer.process(second);
    }

    // The fuller ring decides, so one full channel ends the run for both.
    if (getFill() >= 1.0f)
        stopListening();

    audioInside.store(false);
}

float LevelCalibrationProcessor::getFill() const noexcept
{
    return std::max(firstAnalyzer.getFill(), secondAnalyzer.getFill());
}

bool LevelCalibrationProcessor::isWaitingForAudio() const noexcept
{
    return firstAnalyzer.belowThreshold.load() && (!stereo || secondAnalyzer.belowThreshold.load());
}

void LevelCalibrationProcessor::startListening()
{
    // A recommendation of the previous run that is still due comes first: it drains the rings.
    handlePendingWork();

    // Remembered before the flag is cleared, so that cancelRun can bring it back and
    // completionToSave can report it during the run.
    completeBeforeRun.store(calibrationComplete.load());
    calibrationComplete.store(false);
    phase.store(static_cast<int>(CalibrationPhase::Listening));
    // The flags come after the phase. Once they are set the audio thread may end the run, and its
    // new phase must not be overwritten by Listening.
    firstAnalyzer.listening.store(true);
    if (stereo)
        secondAnalyzer.listening.store(true);
    sendChangeMessage();
}

// Also runs on the audio thread when a ring fills up, so it only stores atomics and leaves the
// calculation to handlePendingWork.
void LevelCalibrationProcessor::stopListening() noexcept
{
    firstAnalyzer.listening.exchange(false);
    if (stereo)
        secondAnalyzer.listening.exchange(false);

    // A run stopped early goes back to Idle, a partly filled one shows Finishing for
    // finishingDelayMs, and a full one is Complete at once. The request below is made in all three
    // cases, and the calculation itself decides whether enough was recorded.
    const auto fill = getFill();
    if (fill < stopIgnoredFrom)
    {
        phase.store(static_cast<int>(CalibrationPhase::Idle));
    }
    else if (fill < 1.0f)
    {
        finishingDue.store(juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(finishingDelayMs));
        phase.store(static_cast<int>(CalibrationPhase::Finishing));
    }
    else
    {
        phase.store(static_cast<int>(CalibrationPhase::Complete));
    }

    recommendationPending.store(true);
}

void LevelCalibrationProcessor::requestStop()
{
    const auto fill = getFill();
    // Stops are ignored from stopIgnoredFrom to stopIgnoredTo, both ends included.
    if (fill < stopIgnoredFrom || fill > stopIgnoredTo)
        stopListening();
}

void LevelCalibrationProcessor::abandonRun()
{
    firstAnalyzer.listening.store(false);
    secondAnalyzer.listening.store(false);
    // The audio thread writes the rings without taking the mutex, so they may be emptied only once
    // it has left.
    waitForAudioToLeave();
    // Only now: a run the audio thread ended just before it left may have asked for one.
    recommendationPending.store(false);
    const std::lock_guard<std::mutex> lock(analysisMutex);
    resetUnlocked();
}

void LevelCalibrationProcessor::clearResult()
{
    abandonRun();
    calibrationComplete.store(false);
    completeBeforeRun.store(false);
    phase.store(static_cast<int>(CalibrationPhase::Idle));
    sendChangeMessage();
}

void LevelCalibrationProcessor::cancelRun()
{
    const auto current = getPhase();
    // Finishing with no request pending means the recommendation was already taken up, so there is
    // nothing left to cancel.
    const auto unapplied = current == CalibrationPhase::Listening ||
                           (current == CalibrationPhase::Finishing && recommendationPending.load());
    if (!unapplied)
        return;

    abandonRun();
    const auto before = completeBeforeRun.load();
    calibrationComplete.store(before);
    phase.store(static_cast<int>(before ? CalibrationPhase::Complete : CalibrationPhase::Idle));
    sendChangeMessage();
}

bool LevelCalibrationProcessor::completionToSave() const noexcept
{
    const auto current = getPhase();
    // During a run calibrationComplete is already false, so the value from before the run is the
    // one to save.
    const auto inRun = current == CalibrationPhase::Listening ||
                       (current == CalibrationPhase::Finishing && recommendationPending.load());
    return inRun ? completeBeforeRun.load() : calibrationComplete.load();
}

void LevelCalibrationProcessor::restoreCompletion(bool complete)
{
    // A restored project shows its saved result; a run in progress ends without a recommendation.
    firstAnalyzer.listening.store(false);
    secondAnalyzer.listening.store(false);
    recommendationPending.store(false);
    calibrationComplete.store(complete);
    completeBeforeRun.store(complete);
    phase.store(static_cast<int>(complete ? CalibrationPhase::Complete : CalibrationPhase::Idle));
    sendChangeMessage();
}

void LevelCalibrationProcessor::handlePendingWork()
{
    auto expected = static_cast<int>(CalibrationPhase::Finishing);
    const auto due = finishingDue.load();
    // The signed difference survives the counter's wrap: with due at 5 just after it and now at
    // 4294967290 just before it, the result is -11, so not yet due. The exchange moves on only if
    // the phase is still Finishing.
    if (phase.load() == expected && static_cast<juce::int32>(juce::Time::getMillisecondCounter() - due) >= 0)
        phase.compare_exchange_strong(expected, static_cast<int>(CalibrationPhase::Complete));

    // Taking the request and clearing it in one step gives one calculation per request. It does
    // not wait for the Finishing phase to end.
    if (!recommendationPending.exchange(false))
        return;

    waitForAudioToLeave();
    calculateRecommendedVaroValue();
    sendChangeMessage();
}

void LevelCalibrationProcessor::waitForAudioToLeave() const
{
    // The audio thread leaves process within one block; never wait longer than a generous bound.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 1000;
    while (audioInside.load() && juce::Time::getMillisecondCounter() < giveUpAt)
        std::this_thread::yield();
}

// The RMS of the loudest part of the recording. The values are already squares sorted loudest
// first, so the first k are averaged and the root taken: 0.25 and 0.09 give the root of 0.17,
// about 0.41. Draining empties the analyzer's ring. Too few values for k to reach 1 give 0.
float LevelCalibrationProcessor::loudestLevel(LevelAnalyzer& analyzer) const
{
    analyzer.rms.sortData();
    const auto& sorted = analyzer.rms.getSorted();
    const auto k = static_cast<int>(settings.loudestFraction * static_cast<float>(sorted.size()));
    if (k <= 0)
        return 0.0f;

    auto sum = 0.0f;
    for (int i = 0; i < k; ++i)
        sum += sorted[static_cast<std::size_t>(i)];
    return std::max(0.0f, std::sqrt(sum / static_cast<float>(k)));
}

float LevelCalibrationProcessor::amountForLevel(float level) noexcept
{
    // Written as a negation so that NaN ends here too, along with silence.
    if (!(level > 0.0f))
        return 150.0f;

    // Quieter input gets a higher amount, in straight lines that meet at their ends: 150 up to -40
    // dB, 100 at -12 dB, 0 from -6 dB. A level of 0.1 is -20 dB and gives 150 - 50 * 20 / 28,
    // about 114; -9 dB gives 50.
    const auto d = 20.0f * std::log10(level);
    float v = 0.0f;
    if (d <= -40.0f)
        v = 150.0f;
    else if (d <= -12.0f)
        v = 150.0f - 50.0f * (d + 40.0f) / 28.0f;
    else if (d < -6.0f)
        v = 100.0f - 100.0f * (d + 12.0f) / 6.0f;
    else
        v = 0.0f;
    return juce::jlimit(0.0f, 150.0f, v);
}

void LevelCalibrationProcessor::calculateRecommendedVaroValue()
{
    const std::lock_guard<std::mutex> lock(analysisMutex);
    // With too little recorded, the setter is not called, and calibrationComplete and the rings
    // stay as they are.
    if (getFill() < minimumFillForRecommendation)
        return;

    auto level = 0.0f;
    if (firstAnalyzer.getFill() > 0.0f)
        level = loudestLevel(firstAnalyzer);
    // The louder channel sets the amount.
    if (stereo && secondAnalyzer.getFill() > 0.0f)
        level = std::max(level, loudestLevel(secondAnalyzer));

    // Runs with analysisMutex held, so the setter must not call back into prepare or reset.
    if (setAmount != nullptr)
        setAmount(amountForLevel(level));

    calibrationComplete.store(true);
    // Leaves empty rings and cleared filters for the next run.
    resetUnlocked();
}
