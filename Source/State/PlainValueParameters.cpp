/*
 * Finds a parameter's atomic by its run-time type; dynamic_cast of null gives null, so a null
 * parameter needs no test.
 */
#include "State/PlainValueParameters.h"

const std::atomic<float>* plainValueOf(const juce::RangedAudioParameter* parameter) noexcept
{
    if (const auto* floatParameter = dynamic_cast<const PlainFloatParameter*>(parameter))
        return &floatParameter->plainValue();
    if (const auto* boolParameter = dynamic_cast<const PlainBoolParameter*>(parameter))
        return &boolParameter->plainValue();
    return nullptr;
}
