#include "Host/PluginHost.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

// Project states that once crashed or hung a restore (the fuzzing corpus keeps each finding),
// wrapped the way each format's host stores a plug-in's state and restored into the built bundle.
// A fault here kills the test program; afterwards the instance must still play and save.
namespace
{
using namespace VARO::Test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

juce::Array<juce::File> keptFindings()
{
    return juce::File(VARO_BLOB_CORPUS_DIR).findChildFiles(juce::File::findFiles, false, "finding-*");
}

// Where a host keeps the plug-in's own state inside its saved form: VST3 hosts as base64 text in
// their own XML (the "IComponent" element), LV2 hosts as a string literal of a Turtle document
// holding JUCE's base64 form. The range is of the literal's contents, or empty when not found.
struct Carried
{
    juce::MemoryBlock pluginState;
    juce::Range<int> literal; // LV2 only
};

std::optional<Carried> findPluginState(PluginFormatKind kind, const juce::MemoryBlock& saved)
{
    Carried carried;
    if (kind == PluginFormatKind::vst3)
    {
        auto head =
            juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        auto* component = head != nullptr ? head->getChildByName("IComponent") : nullptr;
        if (component == nullptr || !carried.pluginState.fromBase64Encoding(component->getAllSubText()))
            return std::nullopt;
        return carried;
    }

    const auto text = saved.toString();
    for (int open = text.indexOfChar('"'); open >= 0;)
    {
        const auto close = text.indexOfChar(open + 1, '"');
        if (close < 0)
            break;
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding(text.substring(open + 1, close)) &&
            decoded.toString().startsWith("<PluginState"))
        {
            carried.pluginState = decoded;
            carried.literal = {open + 1, close};
            return carried;
        }
        open = text.indexOfChar(close + 1, '"');
    }
    return std::nullopt;
}

// The instance's own saved state with the plug-in's part replaced by `blob`, or empty on failure.
juce::MemoryBlock hostStateCarrying(PluginFormatKind kind, juce::AudioPluginInstance& instance,
                                    const juce::MemoryBlock& blob)
{
    juce::MemoryBlock saved;
    instance.getStateInformation(saved);
    const auto carried = findPluginState(kind, saved);
    if (!carried)
        return {};

    if (kind == PluginFormatKind::vst3)
    {
        auto head =
            juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        auto* component = head->getChildByName("IComponent");
        component->deleteAllTextElements();
        component->addTextElement(blob.toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary(*head, wrapped);
        return wrapped;
    }

    const auto text = saved.toString();
    const auto replaced = text.substring(0, carried->literal.getStart()) + blob.toBase64Encoding() +
                          text.substring(carried->literal.getEnd());
    return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

void processBlock(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
}
} // namespace

class HostedStateRestore : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(HostedStateRestore, KeptFindingsRestoreWithoutAFault)
{
    const auto findings = keptFindings();
    ASSERT_FALSE(findings.isEmpty()) << VARO_BLOB_CORPUS_DIR;

    for (const auto& finding : findings)
    {
        SCOPED_TRACE(finding.getFileName());
        juce::MemoryBlock blob;
        ASSERT_TRUE(finding.loadFileAsData(blob));

        juce::String error;
        auto instance = PluginHost::shared().load(GetParam(), sampleRate, blockSize, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->prepareToPlay(sampleRate, blockSize);

        const auto wrapped = hostStateCarrying(GetParam(), *instance, blob);
        ASSERT_GT(wrapped.getSize(), 0u)
            << "the host's state does not carry the plug-in's state where expected";
        instance->setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
        ASSERT_TRUE(deliverPostedMessages());
        processBlock(*instance);

        juce::MemoryBlock after;
        instance->getStateInformation(after);
        const auto saved = findPluginState(GetParam(), after);
        ASSERT_TRUE(saved.has_value());
        EXPECT_TRUE(saved->pluginState.toString().startsWith("<PluginState"))
            << "no state saved after the restore";
        instance->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedStateRestore,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::lv2),
                         [](const ::testing::TestParamInfo<PluginFormatKind>& info)
                         { return std::string(info.param == PluginFormatKind::vst3 ? "VST3" : "LV2"); });
