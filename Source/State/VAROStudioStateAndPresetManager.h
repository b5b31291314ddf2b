#pragma once

#include "td_legacy_presets/PresetManagerComponent.h"

class ApplicationState;

// The product's older state-and-preset manager. The processor builds one per instance for its effect
// on the parameter tree and the undo manager; the product never opens its browser. Its state blocks
// carry the application state as an "APPLICATION" element, empty when written.
class VAROStudioStateAndPresetManager : public TD_Core::StateAndPresetManagerWithExternalIR
{
public:
    VAROStudioStateAndPresetManager(juce::AudioProcessor& processor, juce::UndoManager* undoManager,
                                    juce::AudioProcessorValueTreeState& parameters,
                                    TD_Core::ExternalIRProcessorManager& externalIRs,
                                    ApplicationState& applicationState);
    ~VAROStudioStateAndPresetManager() override;

    bool loadDefaultPreset() override { return false; }
    bool loadZeroPreset() override { return false; }
    bool loadStockPreset(const juce::String&) override { return false; }
    void saveStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool isHostState) override;
    // Applies the block's "APPLICATION" element. Blocks are read back from files: only the empty
    // element this manager writes is applied; one with content is ignored, since slot entries
    // from a file would reach the IR loading untrusted.
    void loadStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool isHostState) override;
    std::unique_ptr<TD_Core::PresetManagerComponent> createPresetManagerComponent(juce::Component&,
                                                                                  bool) override
    {
        return nullptr;
    }
    void switchToSnapshotAdditional(TD_Core::SnapshotID target) override;
    void duplicateSnapshotAdditional(TD_Core::SnapshotID source) override;

    ApplicationState& applicationState;
    juce::ValueTree aSnapshotApplicationState;
    juce::ValueTree bSnapshotApplicationState;
};
