// The older manager's "STATE" blocks and preset files: a block read back, applied to a parameter
// state and loaded as a user preset file. The first byte chooses the form of the rest: 0 the block
// as it is, anything else the XML text inside a well-formed header (so the text reaches the guard and
// the tree walk). After each input every parameter holds a finite value within its range and the
// tree is not left marked as loading.

#include "FuzzSupport.h"
#include "Support/StubProcessor.h"

#include "td_legacy_presets/LegacyStateBlock.h"
#include "td_legacy_presets/StateAndPresetManager.h"

#include <cmath>
#include <limits>

namespace
{
class FuzzManager : public TD_Core::StateAndPresetManager
{
public:
    using StateAndPresetManager::StateAndPresetManager;
    bool loadStockPreset(const juce::String&) override { return false; }
};

juce::AudioProcessorValueTreeState::ParameterLayout fuzzLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float>(-24.0f, 24.0f), 0.0f));
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"enabled", 1}, "Enabled", true));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"mode", 1}, "Mode",
                                                            juce::StringArray{"a", "b", "c"}, 0));
    return layout;
}

struct Harness
{
    VARO::Test::StubProcessor processor;
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters{processor, nullptr, "PARAMETERS", fuzzLayout()};
    FuzzManager manager{processor, &undoManager, parameters};
};

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();
    static auto* harness = VARO::Fuzz::keepForProcess(std::make_unique<Harness>());
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
        return 0;

    juce::MemoryBlock block;
    if (data[0] == 0)
        block.append(data + 1, size - 1);
    else
    {
        juce::MemoryOutputStream out(block, false);
        out.writeInt(static_cast<int>(TD_Core::LegacyStateBlock::magicNumber));
        out.writeInt(static_cast<int>(size - 1));
        out.write(data + 1, size - 1);
        out.writeByte(0);
    }

    auto& manager = harness->manager;
    const auto read = TD_Core::LegacyStateBlock::read(block.getData(), block.getSize());
    check((read.state == nullptr) != read.error.isEmpty());
    if (read.state != nullptr)
        check(read.state->hasTagName(TD_Core::LegacyStateBlock::rootTag));

    manager.setStateInformation(block.getData(), static_cast<int>(block.getSize()));

    // The same bytes as a user preset file.
    const auto file =
        VARO::Fuzz::writeInputFile(static_cast<const uint8_t*>(block.getData()), block.getSize(), "xml");
    auto& shared = TD_Core::StateAndPresetManager::shared();
    shared.allPresetFilesAvailable = {file};
    manager.presetFilesAvailableChanged();
    manager.loadExternalPreset(file.getFileNameWithoutExtension());

    for (auto* parameter : harness->processor.getParameters())
    {
        const auto value = parameter->getValue();
        check(std::isfinite(value) && value >= 0.0f && value <= 1.0f);
    }
    check(
        !static_cast<bool>(harness->parameters.state[TD_Core::StateAndPresetManager::isPresetBeingLoadedId]));

    // What the manager writes it reads back.
    juce::MemoryBlock written;
    manager.getStateInformation(written, true);
    check(TD_Core::LegacyStateBlock::read(written.getData(), written.getSize()).state != nullptr);
    VARO::Fuzz::dispatchPendingMessages();
    return 0;
}
