/*
 * Gives preset-manager tests a manager subclass that records calls and a fixture that builds
 * everything the manager works on. The fixture points the preset folder into a temporary one and
 * empties the shared lists before each test, because that state is static and would otherwise
 * carry over. Its helpers read and write parameters in plain units and build or decode state
 * blocks.
 */
#pragma once

#include "td_legacy_presets/LegacyStateBlock.h"
#include "td_legacy_presets/PresetManagerComponent.h"

#include "Support/StubProcessor.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace VARO::Test
{
// An older manager over a parameter state of its own: the stock hooks only count their calls.
class LegacyTestManager : public TD_Core::StateAndPresetManager
{
public:
    using StateAndPresetManager::StateAndPresetManager;

    // Counts the call, then runs the real loading, so a test sees both the count and the effect.
    bool loadDefaultPreset() override
    {
        ++defaultLoads;
        return StateAndPresetManager::loadDefaultPreset();
    }
    bool loadZeroPreset() override
    {
        ++resetLoads;
        return StateAndPresetManager::loadZeroPreset();
    }
    // Records the name and reports failure without loading anything.
    bool loadStockPreset(const juce::String& name) override
    {
        stockLoads.add(name);
        return false;
    }
    // Delivers a change straight to the callback, with no message loop needed.
    void receiveChange(juce::ChangeBroadcaster* source) { changeListenerCallback(source); }

    int defaultLoads = 0;
    int resetLoads = 0;
    juce::StringArray stockLoads;
};

// The processor, parameters (gain, mix, the held "Gate-Threshold"), undo manager and manager of one
// test, with the preset folder in a temporary folder and the process-wide preset lists empty.
class LegacyManagerTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the manager already exists when the folder
    // is set and the lists are emptied.
    LegacyManagerTest()
    {
        TD_Core::StateAndPresetManager::setPresetDirectory(folder.getChildFile("My Presets"));
        auto& shared = TD_Core::StateAndPresetManager::shared();
        shared.allPresetFilesAvailable.clear();
        shared.allManagers.clear();
        shared.userPresetFolders.clear();
        shared.userPresetFolderNames.clear();
        shared.userPresetNamesByFolders.clear();
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        result.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float>(-24.0f, 24.0f), 0.0f));
        result.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{"mix", 1}, "Mix", juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
        result.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"Gate-Threshold", 1}, "Gate",
                                                               juce::NormalisableRange<float>(-80.0f, 0.0f),
                                                               -40.0f));
        return result;
    }

    // Parameters store 0 to 1, so a gain of 0 is held as 0.5 and converted back here. The id must
    // be one from layout(), as the pointer is not checked.
    float value(const juce::String& id) const
    {
        auto* parameter = parameters.getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    }
    // Notifies listeners as a host change would; a gain of 12 is passed on as 0.75.
    void set(const juce::String& id, float plain)
    {
        auto* parameter = parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    }

    juce::File presetFolder() const { return TD_Core::StateAndPresetManager::getPresetDirectory(); }

    // A block around the text, with the header and closing byte as the framework writes them.
    static juce::MemoryBlock blockOf(const juce::String& text)
    {
        // The length counts UTF-8 bytes without the closing zero, so "ab" gives 4 + 4 + 2 + 1 = 11
        // bytes with 2 as the stored length.
        juce::MemoryOutputStream out;
        out.writeInt(static_cast<int>(TD_Core::LegacyStateBlock::magicNumber));
        out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
        out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte(0);
        return out.getMemoryBlock();
    }

    static std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
    {
        return TD_Core::LegacyStateBlock::read(block.getData(), block.getSize()).state;
    }

    // Declaration order matters: the manager is built last from the members above it and destroyed
    // first, and the temporary folder outlives them all.
    TemporaryFolder folder;
    StubProcessor processor;
    juce::AudioProcessorValueTreeState parameters{processor, nullptr, "PARAMETERS", layout()};
    juce::UndoManager undoManager;
    LegacyTestManager manager{processor, &undoManager, parameters};
};
} // namespace VARO::Test
