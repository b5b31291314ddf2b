#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/HostBlob.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

// The plug-in in a real host: a session of Ardour, run without its window by Ardour's own Lua
// session tool on its stand-in audio back end, with the LV2 bundle of this tree on a track. Two
// programs, as a person closes a session and opens it another day:
// - the first creates the session, puts a region on the track "Guitar", inserts the plug-in, loads a
//   user preset of it (two cabinets, in slots I and III) and sets the blend and the output level one
//   parameter at a time, as a person turns the host's generic controls; it saves and quits;
// - the second opens the session again and renders the track to a file with Ardour's own export.
// The state Ardour keeps for the plug-in holds the cabinets and the parameters, and the rendered
// track is the region played through the same tone rendered here by our own processor.
// Skips where Ardour is not installed or its session tool cannot run.
namespace
{
using namespace VARO::Test;

constexpr const char* presetLabel = "Journey Cabinets";
constexpr const char* presetId = "6a3b7c12-0d4e-4f57-9a1b-2c3d4e5f6a7b";
constexpr double sampleRate = 48000.0;
constexpr float outputDb = -6.0f;
constexpr float blend = 0.3f;
// The region on the track and the rendered range (the region plus the cabinets' tail).
constexpr int regionLength = 24000;
constexpr int renderLength = regionLength + 4800;
// The sound starts and ends this far inside the region: the fades Ardour gives every region at its
// ends (64 samples by default) meet only silence.
constexpr int quietEnds = 1000;
// A session tool that takes longer than this has hung.
constexpr int ardourTimeoutSeconds = 120;

// Ardour's headless session tool, wherever a Debian package puts it (empty when none).
juce::File findArdourLua()
{
    for (const auto* name : {"ardour8-lua", "ardour7-lua"})
        for (const auto& dir : juce::StringArray::fromTokens(
                 juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin"), ":", ""))
            if (const auto candidate = juce::File(dir).getChildFile(name); candidate.existsAsFile())
                return candidate;
    return {};
}

// An LV2 preset bundle carrying the plug-in's state the way JUCE's LV2 wrapper stores it.
void writePresetBundle(const juce::File& lv2Folder, const juce::String& blob)
{
    const juce::MemoryBlock block(blob.toRawUTF8(), blob.getNumBytesAsUTF8());
    const auto bundle = lv2Folder.getChildFile("varo-journey.lv2");
    ASSERT_TRUE(bundle.createDirectory());
    const juce::String uri(VARO_LV2_URI);
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    ASSERT_TRUE(bundle.getChildFile("manifest.ttl")
                    .replaceWithText(prefixes + "<cabinets.ttl> a pset:Preset ;\n    lv2:appliesTo <" + uri +
                                     "> ;\n    rdfs:seeAlso <cabinets.ttl> .\n"));
    ASSERT_TRUE(bundle.getChildFile("cabinets.ttl")
                    .replaceWithText(prefixes + "<> a pset:Preset ;\n    lv2:appliesTo <" + uri +
                                     "> ;\n    rdfs:label \"" + presetLabel +
                                     "\" ;\n    state:state [\n        <" + uri + ":StateString> \"" +
                                     block.toBase64Encoding() + "\"\n    ] .\n"));
}

// Ardour's settings in the test's home: its stand-in audio back end shown (hidden by default), and
// an export preset writing 32-bit float WAV files (Ardour's own "BWAV 32float Export" format: no
// dither, no normalising) into the folder the script names.
void writeArdourSettings(const juce::File& home)
{
    const auto config = home.getChildFile(".config/ardour7");
    ASSERT_TRUE(config.getChildFile("export").createDirectory());
    ASSERT_TRUE(config.getChildFile("config").replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
        "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n"));
    ASSERT_TRUE(config.getChildFile("export/journey.preset")
                    .replaceWithText(juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                  "<ExportPreset id=\"") +
                                     presetId +
                                     "\" name=\"Journey float WAV\">\n"
                                     "  <ExportFormat id=\"20b4ab09-6452-4cb3-bd66-b921cdbd2942\"/>\n"
                                     "  <ExportFilename>\n"
                                     "    <Folder relative=\"1\" path=\"export\"/>\n"
                                     "    <Field name=\"timespan\" enabled=\"1\"/>\n"
                                     "  </ExportFilename>\n"
                                     "</ExportPreset>\n"));
}

// The first lines of both scripts: the stand-in back end, or a word that the host cannot run here.
const juce::String scriptStart = R"lua(
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if backend:isnil() then print("JOURNEY no-backend") return end
print("JOURNEY host-runs")
)lua";

// Creates the session with the track, its region and the plug-in; sets the tone; saves.
juce::String createScript(const juce::File& sessionFolder)
{
    return (scriptStart + R"lua(
if not create_session("SESSION_DIR", "Journey", SAMPLE_RATE) then print("JOURNEY no-session") return end
local track = Session:new_audio_track(2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
-- The region: Ardour records the silent track into a new region (its files are named after it), and
-- the test puts its own sound into those files before the session is opened again.
local region = track:bounce_range(0, REGION_LENGTH, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "DI")
if region:isnil() then print("JOURNEY no-region") return end
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)

local proc = ARDOUR.LuaAPI.new_plugin(Session, "PLUGIN_URI", ARDOUR.PluginType.LV2, "")
if proc:isnil() then print("JOURNEY no-plugin") return end
track:add_processor_by_index(proc, 0, nil, true)
local plugin = proc:to_insert():plugin(0)
local preset = plugin:preset_by_label("PRESET_LABEL")
if not preset then print("JOURNEY no-preset") return end
print("JOURNEY preset-loaded " .. tostring(plugin:load_preset(preset)))

-- The plug-in's parameters are LV2 properties: Ardour gives each a control of its own.
local wanted = { output = OUTPUT_DB, multimixx = BLEND }
local automatable = proc:to_automatable()
for parameter in automatable:all_automatable_params():iter() do
  local control = automatable:automation_control(parameter, false)
  local key = (not control:isnil()) and control:name():match("^property%-.*:(%w+)$")
  if key and wanted[key] then
    control:set_value(wanted[key], PBD.GroupControlDisposition.NoGroup)
    print(string.format("JOURNEY set %s %.3f", key, control:get_value()))
  end
end
-- The values reach the plug-in in its next run.
if not ARDOUR.LuaAPI.wait_for_process_callback(2, 10000) then print("JOURNEY no-process") return end
Session:save_state("", false, false, false, false, false)
print("JOURNEY saved")
)lua")
        .replace("SESSION_DIR", sessionFolder.getFullPathName())
        .replace("SAMPLE_RATE", juce::String(static_cast<int>(sampleRate)))
        .replace("REGION_LENGTH", juce::String(regionLength))
        .replace("PLUGIN_URI", VARO_LV2_URI)
        .replace("PRESET_LABEL", presetLabel)
        .replace("OUTPUT_DB", juce::String(outputDb))
        .replace("BLEND", juce::String(blend));
}

// Opens the session again, renders the track to a file, saves.
juce::String reopenScript(const juce::File& sessionFolder, const juce::File& renderFolder)
{
    return (scriptStart + R"lua(
if not load_session("SESSION_DIR", "Journey") then print("JOURNEY no-session") return end
local route = Session:route_by_name("Guitar")
if route:isnil() or route:nth_plugin(0):isnil() then print("JOURNEY plugin-lost") return end
print("JOURNEY reopened " .. route:nth_plugin(0):name())
print("JOURNEY block-size " .. Session:get_block_size())
local export = Session:simple_export()
export:set_name("render")
export:set_folder("RENDER_DIR")
export:set_range(0, RENDER_LENGTH)
if not export:set_preset("PRESET_ID") then print("JOURNEY no-export-preset") return end
print("JOURNEY rendered " .. tostring(export:run_export()))
Session:save_state("", false, false, false, false, false)
print("JOURNEY saved")
)lua")
        .replace("SESSION_DIR", sessionFolder.getFullPathName())
        .replace("RENDER_DIR", renderFolder.getFullPathName())
        .replace("RENDER_LENGTH", juce::String(renderLength))
        .replace("PRESET_ID", presetId);
}

// One run of Ardour's session tool: its "JOURNEY" lines and everything it printed.
struct ArdourRun
{
    juce::StringArray journey;
    juce::String output;
    bool finished = false;
};

ArdourRun runArdour(const juce::File& ardourLua, const juce::File& home, const juce::File& script)
{
    // Ardour runs as a program of its own, with the bundle of this tree and the preset on its LV2 path.
    const auto bundleDir = juce::File(VARO_LV2_BUNDLE).getParentDirectory();
    const juce::StringArray command{"/usr/bin/env",
                                    "HOME=" + home.getFullPathName(),
                                    "XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName(),
                                    "LV2_PATH=" + bundleDir.getFullPathName() + ":" +
                                        home.getChildFile(".lv2").getFullPathName() + ":/usr/lib/lv2",
                                    "timeout",
                                    "--kill-after=10",
                                    juce::String(ardourTimeoutSeconds),
                                    ardourLua.getFullPathName(),
                                    script.getFullPathName()};
    ArdourRun run;
    juce::ChildProcess ardour;
    if (!ardour.start(command))
        return run;
    run.output = ardour.readAllProcessOutput();
    run.finished = ardour.waitForProcessToFinish(hangTimeoutMs);
    for (const auto& line : juce::StringArray::fromLines(run.output))
        if (line.startsWith("JOURNEY"))
            run.journey.add(line);
    return run;
}

// The plug-in state Ardour last wrote into the session folder (its LV2 state files).
std::optional<juce::String> storedPluginState(const juce::File& sessionFolder)
{
    juce::File newest;
    for (const auto& file :
         sessionFolder.getChildFile("plugins").findChildFiles(juce::File::findFiles, true, "state.ttl"))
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

float parameterValue(PluginProcessor& processor, const juce::ParameterID& id)
{
    auto* parameter = processor.getApplicationState().getParameterState().getParameter(id.getParamID());
    return parameter->convertFrom0to1(parameter->getValue());
}

// What the guitar plays: a decaying tone on the left with a click in front of it, noise on the right,
// both quiet near the region's ends.
juce::AudioBuffer<float> guitarTake()
{
    juce::AudioBuffer<float> take(2, regionLength);
    take.clear();
    juce::Random random(11);
    take.setSample(0, quietEnds, 0.9f);
    for (int i = quietEnds + 200; i < regionLength - quietEnds; ++i)
    {
        const auto t = static_cast<float>(i - quietEnds - 200);
        take.setSample(0, i,
                       0.5f * std::exp(-t / 6000.0f) *
                           std::sin(juce::MathConstants<float>::twoPi * 110.0f * t / 48000.0f));
        take.setSample(1, i, 0.3f * (random.nextFloat() - 0.5f));
    }
    return take;
}

// The input played through a new instance offline, block by block, with silence after it, the way
// a host that compensates the plug-in's latency plays a track: it reads the track that many samples
// ahead of the timeline.
juce::AudioBuffer<float> render(PluginProcessor& processor, const juce::AudioBuffer<float>& input,
                                int blockSize)
{
    processor.setNonRealtime(true);
    processor.prepareToPlay(sampleRate, blockSize);
    const auto readAhead = processor.getLatencySamples();
    juce::AudioBuffer<float> all(2, renderLength), block(2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < renderLength; start += blockSize)
    {
        const auto count = std::min(blockSize, renderLength - start);
        block.clear();
        const auto from = start + readAhead;
        for (int c = 0; c < 2; ++c)
            if (from < input.getNumSamples())
                block.copyFrom(c, 0, input, c, from, std::min(count, input.getNumSamples() - from));
        processor.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom(c, start, block, c, 0, count);
    }
    processor.releaseResources();
    return all;
}

// The largest difference between the two renders when `heard` lags `wanted` by `lag` samples.
float largestDifference(const juce::AudioBuffer<float>& heard, const juce::AudioBuffer<float>& wanted,
                        int lag)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wanted.getNumSamples(); ++i)
        {
            const auto h =
                i + lag >= 0 && i + lag < heard.getNumSamples() ? heard.getSample(c, i + lag) : 0.0f;
            largest = std::max(largest, std::abs(h - wanted.getSample(c, i)));
        }
    return largest;
}

TEST(ArdourJourney, ASessionWithThePluginOnATrackComesBackWithItsIRsAndRendersTheTone)
{
    const auto ardourLua = findArdourLua();
    if (ardourLua == juce::File())
        GTEST_SKIP() << "Ardour's headless session tool (ardour7-lua, Debian package \"ardour\") is not "
                        "installed: the host journey runs only where it is";

    TemporaryFolder folder;
    const auto cabinets = folder.getChildFile("Cabinets");
    ASSERT_TRUE(cabinets.createDirectory());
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

    // The user preset: the two cabinets, every parameter at its default.
    juce::String presetBlob;
    {
        PluginProcessor preset;
        auto& state = preset.getApplicationState();
        for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
            state.clearImpulse(slot);
        ASSERT_EQ(state.loadImpulseEntry(irEntryFor(first), 0), "");
        ASSERT_EQ(state.loadImpulseEntry(irEntryFor(second), 2), "");
        ASSERT_TRUE(deliverPostedMessages());
        presetBlob = blobOf(preset);
    }
    const auto home = folder.getChildFile("home");
    writePresetBundle(home.getChildFile(".lv2"), presetBlob);
    writeArdourSettings(home);
    const auto session = folder.getChildFile("Journey Session");
    const auto renders = folder.getChildFile("Renders");
    ASSERT_TRUE(renders.createDirectory());
    const auto createLua = folder.getChildFile("create.lua");
    const auto reopenLua = folder.getChildFile("reopen.lua");
    ASSERT_TRUE(createLua.replaceWithText(createScript(session)));
    ASSERT_TRUE(reopenLua.replaceWithText(reopenScript(session, renders)));

    // The first day: the session is made, the tone set and saved.
    const auto created = runArdour(ardourLua, home, createLua);
    if (!created.journey.contains("JOURNEY host-runs"))
        GTEST_SKIP() << "Ardour's session tool " << ardourLua.getFullPathName()
                     << " cannot run here (no stand-in audio back end or it fails to start):\n"
                     << created.output;
    ASSERT_TRUE(created.finished);
    ASSERT_TRUE(created.journey.contains("JOURNEY saved")) << created.output;
    EXPECT_TRUE(created.journey.contains("JOURNEY preset-loaded true")) << created.output;
    EXPECT_TRUE(created.journey.contains("JOURNEY set output " + juce::String(outputDb, 3)))
        << created.output;
    EXPECT_TRUE(created.journey.contains("JOURNEY set multimixx " + juce::String(blend, 3)))
        << created.output;

    // The region's audio: Ardour wrote silence into one file per channel; the guitar goes in its place.
    auto regionFiles =
        session.getChildFile("interchange").findChildFiles(juce::File::findFiles, true, "DI*.wav");
    regionFiles.sort();
    ASSERT_EQ(regionFiles.size(), 2) << "the region's files";
    ASSERT_TRUE(regionFiles[0].getFileName().contains("%L") && regionFiles[1].getFileName().contains("%R"))
        << regionFiles[0].getFileName() << ", " << regionFiles[1].getFileName();
    ASSERT_EQ(readWav(regionFiles[0]).audio.getNumSamples(), regionLength);
    const auto take = guitarTake();
    for (int c = 0; c < 2; ++c)
    {
        juce::AudioBuffer<float> channel(1, regionLength);
        channel.copyFrom(0, 0, take, c, 0, regionLength);
        ASSERT_TRUE(writeAudio(regionFiles[c], channel, sampleRate, 32));
    }

    // Another day: the session opens with the plug-in on the track and renders the track.
    const auto reopened = runArdour(ardourLua, home, reopenLua);
    ASSERT_TRUE(reopened.finished);
    ASSERT_TRUE(reopened.journey.contains("JOURNEY saved")) << reopened.output;
    EXPECT_TRUE(reopened.journey.contains("JOURNEY reopened VARO Studio")) << reopened.output;
    EXPECT_TRUE(reopened.journey.contains("JOURNEY rendered true")) << reopened.output;

    // The state Ardour keeps for the plug-in after the session was opened again and saved: the
    // cabinets by their files, the parameters set in Ardour.
    const auto stored = storedPluginState(session);
    ASSERT_TRUE(stored.has_value()) << "no plug-in state in the session folder";
    PluginProcessor back;
    restore(back, *stored);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return slotPath(back, 0).isNotEmpty() && slotPath(back, 2).isNotEmpty(); }));
    EXPECT_EQ(slotPath(back, 0), first.getFullPathName());
    EXPECT_EQ(slotPath(back, 2), second.getFullPathName());
    EXPECT_NEAR(parameterValue(back, ParamIds::output), outputDb, 0.01f);
    EXPECT_NEAR(parameterValue(back, ParamIds::multiMixX), blend, 1.0e-4f);

    // The rendered track is the take through the tone, rendered here from the preset and the two
    // parameter values by a new instance: Ardour compensates the plug-in's latency (it reads the track
    // that far ahead) and adds no gain on the way (the track's and the master's faders at 0 dB, the
    // stereo panner at its centre passing left and right straight through).
    const auto rendered = readWav(renders.getChildFile("render.wav"));
    ASSERT_EQ(rendered.audio.getNumChannels(), 2) << "no render from Ardour";
    EXPECT_TRUE(rendered.floatingPoint);
    EXPECT_EQ(rendered.audio.getNumSamples(), renderLength);
    PluginProcessor expected;
    restore(expected, presetBlob);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return slotPath(expected, 0).isNotEmpty() && slotPath(expected, 2).isNotEmpty(); }));
    for (auto [id, value] : {std::pair{&ParamIds::output, outputDb}, std::pair{&ParamIds::multiMixX, blend}})
    {
        auto* parameter = expected.getApplicationState().getParameterState().getParameter(id->getParamID());
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // In blocks of the host's size: the speaker stage's output depends a little on how the host cuts
    // its blocks (up to about -60 dB here), so only the same cut gives the same samples.
    int blockSize = 0;
    for (const auto& line : reopened.journey)
        if (line.startsWith("JOURNEY block-size "))
            blockSize = line.fromLastOccurrenceOf(" ", false, false).getIntValue();
    ASSERT_GT(blockSize, 0) << reopened.output;
    const auto wanted = render(expected, take, blockSize);
    ASSERT_GT(wanted.getMagnitude(0, 0, renderLength), 0.05f);
    ASSERT_GT(wanted.getMagnitude(1, 0, renderLength), 0.01f);

    // Float rounding apart (the host's render is read back as written, 32-bit float), they are the same.
    const auto difference = largestDifference(rendered.audio, wanted, 0);
    if (difference >= 1.0e-6f)
    {
        // Say whether the host lags or leads the tone, and by how much.
        int bestLag = 0;
        float bestDifference = difference;
        for (int lag = -4096; lag <= 4096; ++lag)
            if (const auto atLag = largestDifference(rendered.audio, wanted, lag); atLag < bestDifference)
            {
                bestDifference = atLag;
                bestLag = lag;
            }
        ADD_FAILURE() << "the render differs from the tone by up to " << difference << "; best at a lag of "
                      << bestLag << " samples, by " << bestDifference;
    }
}
} // namespace
