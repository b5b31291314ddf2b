#pragma once

#include "State/ImpulseState.h"
#include "State/InstanceServices.h"
#include "td_base/JoinedPool.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

// The spectra of the slots' IRs, computed in the background from the slot's decoded audio and
// written to INFO "SpectrumData" on the message thread while the slot still holds that IR.
//
// The jobs run on two threads of a pool that only ever joins them: a job looks for the stop
// request between the steps of its analysis (the longest is the one transform over the whole IR),
// and the destructor waits for a running job to leave, without a time limit.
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
    // Drops the jobs not started and asks those running to stop, without waiting for them; what
    // they post later finds the instance closed and writes nothing.
    void stop();

    static constexpr const char* threadName = "Slot spectra";

    // For tests: holds a running job at a known point (once it has started, before it reads the
    // IR). Unset and unused in the product; a test sets it before the job starts and clears it once
    // the job is over.
    static std::function<void(const td::JoinedPool::StopToken&)>& holdInsideJobForTests();

private:
    InstanceServices& instance;
    std::function<ImpulseState*(int)> findSlot;
    std::unique_ptr<td::JoinedPool> pool;
};
