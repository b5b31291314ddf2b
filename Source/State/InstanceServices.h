#pragma once

#include "Common/InstanceBoundary.h"
#include "IR/IRCache.h"
#include "td_snapshots/SnapshotManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// What the application state, and the views through it, need of the instance that owns them. The
// processor provides it, so the state never names the processor.
class InstanceServices
{
public:
    virtual ~InstanceServices() = default;

    // The processor the host parameters belong to (its rate, its wrapper type).
    virtual juce::AudioProcessor& getAudioProcessor() = 0;
    virtual InstanceBoundary& getInstanceBoundary() = 0;
    // The process-wide IR cache as the instance holds it now (null for none).
    virtual std::shared_ptr<IRCache> getIRCache() const = 0;
    // Snapshots A and B (null only while the instance is built or torn down).
    virtual TarnelDigital::Snapshots::SnapshotManager* getSnapshotManager() = 0;
};
