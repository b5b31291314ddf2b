#pragma once

#include "Dsp/SlotParameters.h"
#include "State/ParamIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The filter parameters of one IR slot: the five-band EQ with its switch and trim, the resonance
// amount, and the three resonance-stage gains that follow the amount (low shelf, high shelf and
// make-up). The eighteen EQ, trim and resonance parameters are owned by whoever takes them from
// initParams; the three derived gains are owned here and are never host parameters.
class FilterState : public juce::AudioProcessorValueTreeState::Listener
{
public:
    struct Band
    {
        juce::AudioParameterFloat* frequency = nullptr;
        juce::AudioParameterFloat* q = nullptr;
        juce::AudioParameterFloat* gain = nullptr;
    };

    explicit FilterState(int slotIndex);
    ~FilterState() override;

    // Creates the eighteen parameters (EQ switch, trim, each band's frequency, Q and gain, the
    // resonance) in that order for the caller to own, and the three derived gains. Call once.
    juce::OwnedArray<juce::RangedAudioParameter> initParams();

    // Follows the resonance amount (0 to 100): recomputes the derived gains. Any ID that is not a
    // resonance ID is ignored.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    int getSlotIndex() const { return slotIndex; }

    // All null until initParams has run; band is 0 to 4.
    const Band& getBand(int band) const { return bands[static_cast<size_t>(band)]; }
    juce::AudioParameterBool* getEqEnabled() const { return eqEnabled; }
    juce::AudioParameterFloat* getTrim() const { return trim; }
    juce::AudioParameterFloat* getResonance() const { return resonance; }
    juce::AudioParameterFloat* getLowShelfGain() const { return lowShelfGain.get(); }
    juce::AudioParameterFloat* getHighShelfGain() const { return highShelfGain.get(); }
    juce::AudioParameterFloat* getMakeUpGain() const { return makeUpGain.get(); }

    // The plain values the slot's filters read (all null until initParams has run).
    FilterParameters getParameters() const;

    // The eighteen host parameters in creation order; empty until initParams has run.
    std::vector<juce::AudioProcessorParameter*> filterParams;

private:
    int slotIndex;
    std::array<Band, ParamIds::numEqBands> bands{};
    juce::AudioParameterBool* eqEnabled = nullptr;
    juce::AudioParameterFloat* trim = nullptr;
    juce::AudioParameterFloat* resonance = nullptr;
    std::unique_ptr<juce::AudioParameterFloat> highShelfGain;
    std::unique_ptr<juce::AudioParameterFloat> lowShelfGain;
    std::unique_ptr<juce::AudioParameterFloat> makeUpGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterState)
};
