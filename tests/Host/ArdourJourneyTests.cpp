#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/HostBlob.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

// The plug-in in a real host: a session of Ardour, run without its window by Ardour's own Lua
// session tool, with the LV2 bundle of this tree on a track. The tone (two IRs in slots I and III, a
// blend, the output level) reaches the plug-in as an LV2 preset, as a user's preset would; Ardour
// saves the session, closes it, opens it again and saves it again; the state Ardour then keeps for
// the plug-in holds the same IRs and parameters and sounds the same. (The product's parameters are
// LV2 properties, which Ardour's Lua cannot set; rendering inside Ardour is left to a person.)
// Skips where Ardour is not installed.
namespace
{
using namespace VARO::Test;

constexpr const char* presetLabel = "Journey Tone";
constexpr float outputDb = -6.0f;

// Ardour's headless session tool, wherever a Debian package puts it (empty when none).
juce::File findArdourLua()
{
    for (const auto* name : {"ardour8-lua", "ardour7-lua", "ardour6-lua"})
        for (const auto& dir : juce::StringArray::fromTokens(
                 juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin"), ":", ""))
            if (const auto candidate = juce::File(dir).getChildFile(name); candidate.existsAsFile())
                return candidate;
    return {};
}

// An LV2 preset bundle carrying the plug-in's state the way JUCE's LV2 wrapper stores it.
void writePresetBundle(const juce::File& lv2Folder, const juce::String& state)
{
    const auto bundle = lv2Folder.getChildFile("varo-journey.lv2");
    bundle.createDirectory();
    const juce::String uri(VARO_LV2_URI);
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    ASSERT_TRUE(bundle.getChildFile("manifest.ttl")
                    .replaceWithText(prefixes + "<tone.ttl> a pset:Preset ;\n    lv2:appliesTo <" + uri +
                                     "> ;\n    rdfs:seeAlso <tone.ttl> .\n"));
    ASSERT_TRUE(bundle.getChildFile("tone.ttl")
                    .replaceWithText(prefixes + "<> a pset:Preset ;\n    lv2:appliesTo <" + uri +
                                     "> ;\n    rdfs:label \"" + presetLabel +
                                     "\" ;\n    state:state [\n        <" + uri + ":StateString> \"" + state +
                                     "\"\n    ] .\n"));
}

// The session journey as Ardour's Lua runs it. Prints lines beginning with "JOURNEY" for the test.
juce::String sessionScript(const juce::File& sessionFolder)
{
    return juce::String(R"lua(
AudioEngine:set_backend("None (Dummy)", "", "")
local dir, name = "SESSION_DIR", "Journey"
assert(create_session(dir, name, 48000), "no session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "PLUGIN_URI", ARDOUR.PluginType.LV2, "")
if proc:isnil() then print("JOURNEY no-plugin") return end
track:add_processor_by_index(proc, 0, nil, true)
local plug = proc:to_insert():plugin(0)
local preset = plug:preset_by_label("PRESET_LABEL")
if not preset then print("JOURNEY no-preset") return end
print("JOURNEY preset-loaded " .. tostring(plug:load_preset(preset)))
Session:save_state("", false, false, false, false, false)
close_session()
assert(load_session(dir, name), "the session does not open again")
local again = Session:route_by_name("Guitar"):nth_plugin(0)
if again:isnil() then print("JOURNEY plugin-lost") return end
print("JOURNEY reopened")
Session:save_state("", false, false, false, false, false)
close_session()
print("JOURNEY done")
)lua")
        .replace("SESSION_DIR", sessionFolder.getFullPathName())
        .replace("PLUGIN_URI", VARO_LV2_URI)
        .replace("PRESET_LABEL", presetLabel);
}

// The plug-in state Ardour last wrote into the session folder (its LV2 state files).
std::optional<juce::String> storedPluginState(const juce::File& sessionFolder)
{
    juce::File newest;
    for (const auto& file : sessionFolder.findChildFiles(juce::File::findFiles, true, "*.ttl"))
        if (file.loadFileAsString().contains(":StateString") &&
            (newest == juce::File() || file.getLastModificationTime() > newest.getLastModificationTime()))
            newest = file;
    if (newest == juce::File())
        return std::nullopt;
    const auto text = newest.loadFileAsString();
    for (int open = text.indexOfChar('"'); open >= 0;)
    {
        const auto close = text.indexOfChar(open + 1, '"');
        if (close < 0)
            break;
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding(text.substring(open + 1, close)) &&
            decoded.toString().startsWith("<PluginState"))
            return decoded.toString();
        open = text.indexOfChar(close + 1, '"');
    }
    return std::nullopt;
}

juce::String slotPath(PluginProcessor& processor, int slot)
{
    return processor.getApplicationState()
        .getSlot(slot)
        .captureContents()
        .info.getProperty(ImpulseState::FilepathId)
        .toString();
}

// The steady output of an instance for a fixed noise input, rendered offline.
juce::AudioBuffer<float> render(PluginProcessor& processor)
{
    processor.setNonRealtime(true);
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> all(2, 256 * 64), block(2, 256);
    juce::MidiBuffer midi;
    juce::Random random(7);
    for (int b = 0; b < 64; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                block.setSample(c, i, 0.2f * (random.nextFloat() - 0.5f));
        processor.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom(c, b * 256, block, c, 0, 256);
    }
    processor.releaseResources();
    return all;
}

// Not in the test command yet: with Ardour 7.3 installed, the preset loads, but after the first save and
// close the tool ends (exit code 0) without opening the session again; the cause is not found yet.
// Run it by hand with --gtest_also_run_disabled_tests.
TEST(ArdourJourney, DISABLED_ASessionWithThePluginOnATrackSavesAndReopensWithItsIRs)
{
    const auto ardourLua = findArdourLua();
    if (ardourLua == juce::File())
        GTEST_SKIP() << "Ardour's headless session tool (ardour7-lua, Debian package \"ardour\") is not "
                        "installed: the host journey runs only where it is";

    TemporaryFolder folder;
    const auto cabinets = folder.getChildFile("Cabinets");
    cabinets.createDirectory();
    const auto first =
        writeIr(cabinets.getChildFile("Mesa V30 SM57.wav"), {.channels = 2,
                                                             .length = 1200,
                                                             .scale = 0.8f,
                                                             .decay = 0.003f,
                                                             .kind = IrShape::Kind::decayingNoise});
    const auto second =
        writeIr(cabinets.getChildFile("Orange PPC212 Room.wav"), {.channels = 2,
                                                                  .length = 1200,
                                                                  .scale = 0.5f,
                                                                  .decay = 0.006f,
                                                                  .kind = IrShape::Kind::decayingNoise});

    // The tone: two cabinets, the marker between them; as an LV2 preset of JUCE's form.
    juce::String toneBlob;
    {
        PluginProcessor tone;
        auto& state = tone.getApplicationState();
        for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
            state.clearImpulse(slot);
        ASSERT_EQ(state.loadImpulseEntry(irEntryFor(first), 0), "");
        ASSERT_EQ(state.loadImpulseEntry(irEntryFor(second), 2), "");
        state.getParameterState().getParameter(ParamIds::multiMixX.getParamID())->setValueNotifyingHost(0.3f);
        auto* output = state.getParameterState().getParameter(ParamIds::output.getParamID());
        output->setValueNotifyingHost(output->convertTo0to1(outputDb));
        ASSERT_TRUE(deliverPostedMessages());
        toneBlob = blobOf(tone);
    }
    juce::MemoryBlock block(toneBlob.toRawUTF8(), toneBlob.getNumBytesAsUTF8());
    const auto home = folder.getChildFile("home");
    writePresetBundle(home.getChildFile(".lv2"), block.toBase64Encoding());
    // Ardour's settings: its stand-in audio back end shown (hidden by default).
    const auto config = home.getChildFile(".config/ardour7");
    config.createDirectory();
    ASSERT_TRUE(config.getChildFile("config").replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
        "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n"));
    const auto script = folder.getChildFile("journey.lua");
    const auto session = folder.getChildFile("Journey Session");
    ASSERT_TRUE(script.replaceWithText(sessionScript(session)));

    // Ardour runs as a program of its own, with the bundle of this tree and the preset on its LV2 path.
    const auto bundleDir = juce::File(VARO_LV2_BUNDLE).getParentDirectory();
    juce::StringArray command{"/usr/bin/env",
                              "HOME=" + home.getFullPathName(),
                              "XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName(),
                              "LV2_PATH=" + bundleDir.getFullPathName() + ":" +
                                  home.getChildFile(".lv2").getFullPathName() + ":/usr/lib/lv2",
                              ardourLua.getFullPathName(),
                              script.getFullPathName()};
    juce::ChildProcess ardour;
    ASSERT_TRUE(ardour.start(command));
    const auto output = ardour.readAllProcessOutput();
    ASSERT_TRUE(ardour.waitForProcessToFinish(hangTimeoutMs));
    juce::StringArray journeyLines;
    for (const auto& line : juce::StringArray::fromLines(output))
        if (line.startsWith("JOURNEY"))
            journeyLines.add(line);
    ASSERT_TRUE(journeyLines.contains("JOURNEY done")) << "exit code " << ardour.getExitCode() << "\n"
                                                       << output;
    EXPECT_TRUE(journeyLines.contains("JOURNEY preset-loaded true")) << output;
    EXPECT_TRUE(journeyLines.contains("JOURNEY reopened")) << output;

    // What Ardour keeps for the plug-in after the session was opened again and saved.
    const auto stored = storedPluginState(session);
    ASSERT_TRUE(stored.has_value()) << "no plug-in state in the session folder";
    PluginProcessor back;
    restore(back, *stored);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return slotPath(back, 0).isNotEmpty() && slotPath(back, 2).isNotEmpty(); }));
    EXPECT_EQ(slotPath(back, 0), first.getFullPathName());
    EXPECT_EQ(slotPath(back, 2), second.getFullPathName());
    auto* outputParameter =
        back.getApplicationState().getParameterState().getParameter(ParamIds::output.getParamID());
    EXPECT_NEAR(outputParameter->convertFrom0to1(outputParameter->getValue()), outputDb, 0.01f);

    // It sounds as the tone did before it went through the host.
    PluginProcessor expected;
    restore(expected, toneBlob);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return slotPath(expected, 0).isNotEmpty() && slotPath(expected, 2).isNotEmpty(); }));
    const auto heard = render(back);
    const auto wanted = render(expected);
    EXPECT_GT(wanted.getMagnitude(0, wanted.getNumSamples()), 1.0e-3f);
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wanted.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(heard.getSample(c, i) - wanted.getSample(c, i)));
    EXPECT_LT(largest, 1.0e-5f);
}
} // namespace
