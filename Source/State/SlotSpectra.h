#pragma once

#include "State/ImpulseState.h"
#include "State/InstanceServices.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

// The spectra of the slots' IRs, computed in the background from the slot's decoded audio and
// written to INFO "SpectrumData" on the message thread while the slot still holds that IR.
class SlotSpectra
{
public:
    // findSlot: the slot of an index (0 to 4, or the audition slot), or null.
    SlotSpectra(InstanceServices& instance, std::function<ImpulseState*(int)> findSlot);
    ~SlotSpectra();

    // Starts the spectrum of the slot whose INFO tree this is, for the IR of that digest.
    void generateAsync(juce::ValueTree info, const juce::String& filepathHash);
    // Starts the spectrum of every slot that holds an IR.
    void regenerateAll();
    // Spectra still being computed; each one posts its result to the message thread as it ends.
    int getNumInProgress() const;
    // Drops the jobs not started and waits a while for those running; what they post later finds
    // the instance closed and writes nothing.
    void stop();

private:
    InstanceServices& instance;
    std::function<ImpulseState*(int)> findSlot;
    std::unique_ptr<juce::ThreadPool> pool;
};
