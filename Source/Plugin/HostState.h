#pragma once

#include "Common/InstanceBoundary.h"
#include "State/InstanceServices.h"
#include "State/ParamPresence.h"
#include "td_base/IRLimits.h"
#include "td_base/UntrustedXml.h"
#include "td_presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ApplicationState;
class LevelCalibrationProcessor;

// What the project blob is saved from and restored into: the instance's state and what lives beside
// it (the processor provides it).
class ProjectBlobSubject : public InstanceServices
{
public:
    virtual ApplicationState& getApplicationState() = 0;
    // The preset manager (null only while the instance is built or torn down).
    virtual TarnelDigital::Presets::PresetManager* getPresetManager() = 0;
    // The level calibration (null only while the instance is built or torn down).
    virtual LevelCalibrationProcessor* getLevelCalibration() = 0;
};

// The state blob the host saves with its project: one line of XML, root "PluginState", carrying the
// parameters, the slots with their IR audio embedded, the audition slot, snapshots A and B (their
// slots' audio embedded too), the routing, calibration and browsing state and the editor size.
namespace HostState
{
inline const juce::String rootTag{"PluginState"};

// What a save writes, captured from the live state (message thread): copies of the trees in the
// blob's shape without any audio, and the IRs the slots hold (each slot's own reference first, the
// shared cache only as a fallback).
std::shared_ptr<const InstanceBoundary::SavedState> capture(ProjectBlobSubject& processor);

// The current value of a parameter by its ID, if there is such a parameter. Called on the saving
// thread; parameter values are atomics.
using ParameterValues = std::function<std::optional<float>(const juce::String& parameterId)>;

// The blob's text from a captured state: the trees, each slot's IR embedded as "Data", and every
// parameter's value as it is now. Any thread; reads no live tree.
juce::String save(const InstanceBoundary::SavedState& state, const ParameterValues& currentValues);

// The blob's text, captured from the live state now (message thread).
juce::String save(ProjectBlobSubject& processor);

// The blob's text for a restored document whose tree work is still pending, with every parameter's
// value as it is now (the host may have set parameters since the restore). Any thread.
juce::String savePending(const juce::XmlElement& document, const ParameterValues& currentValues);

// A blob read from the host, checked and cleaned.
struct Parsed
{
    std::unique_ptr<juce::XmlElement> document; // null when the blob was refused
    juce::String error;                         // why it was refused
    int numbersRefused = 0;                     // attributes dropped as numbers no reader can hold
};

// Parses the blob through the XML guard (size cap IRLimits::maxBlobBytes, valid UTF-8, no
// declarations, bounded nesting, root "PluginState"). Attributes written as numbers that overflow,
// are not finite or do not fit a 64-bit integer are removed, so no conversion further on sees them;
// a parameter value that does not fit a float removes its parameter entry (it keeps its value).
Parsed parse(const void* data, size_t sizeInBytes);

// What a restore did, for its callers and for tests.
struct RestoreReport
{
    juce::StringArray refusals;    // one line per refused IR
    int irsDecoded = 0;            // embedded IRs decoded
    std::int64_t bytesDecoded = 0; // memory allocated for their samples
    int elementsIgnored = 0;       // slot trees passed over (no valid or a repeated Index)
};

using RestoredAudio = std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>>;

// A restore made ready on the thread that asked for it: the blob's trees read, its embedded IRs
// checked, decoded and cached, and the parameter values set (they are atomics). What is left is the
// tree work, for the message thread.
struct PreparedRestore
{
    juce::ValueTree parameters; // the saved parameter tree, parameters last; invalid when absent
    bool hadAutoAlign = true;
    juce::ValueTree impulses;  // the saved slots, audio taken out; invalid when absent
    juce::ValueTree audition;  // the saved audition slot, audio taken out; invalid when absent
    RestoredAudio restored;    // the decoded IRs by the path digests the saved slots now carry
    juce::ValueTree snapshots; // the snapshot manager's saved tree, audio as "AudioRef"; invalid when absent
    std::vector<std::shared_ptr<const IRCache::CachedIR>> snapshotAudio; // what the "AudioRef"s name
    juce::ValueTree presetMetadata; // which preset was current; invalid when absent
    std::optional<std::pair<int, int>> windowSize;
    std::optional<bool> stereo;
    std::optional<bool> calibrationComplete;

    struct Browsing
    {
        juce::String selectedFolder, displayedDirectory, selectedListIR, searchScope;
        int viewMode = 0;
        bool audition = false;
    };
    std::optional<Browsing> browsing;

    RestoreReport report;
};

// Any thread. Only the first slot tree for each Index 0-4 and the audition slot are restored, and
// their embedded audio is decoded only while the total stays within budgetBytes (checked from each
// header, before allocation). A refused IR leaves its slot empty and marked unavailable, with its
// reason in the report.
std::shared_ptr<PreparedRestore> prepareRestore(ProjectBlobSubject& processor,
                                                const juce::XmlElement& document,
                                                std::int64_t budgetBytes = IRLimits::restoreBudgetBytes);

// Message thread: applies a prepared restore to the live trees.
void applyRestore(ProjectBlobSubject& processor, const PreparedRestore& prepared);

// Both at once (message thread).
RestoreReport restore(ProjectBlobSubject& processor, const juce::XmlElement& document,
                      std::int64_t budgetBytes = IRLimits::restoreBudgetBytes);

// The "id" and "value" of every parameter of a restored parameter tree, in document order.
std::vector<std::pair<juce::String, float>> collectParameterValues(const juce::ValueTree& parameters);
} // namespace HostState
