// Writes the factory presets: for each one a fresh plug-in instance loads IRs of the demo pack into
// its slots, sets the blend, the slot EQs and the speaker settings, and the preset manager captures
// the state, which the plug-in's own preset writer saves. Usage:
//   VAROFactoryPresetAuthor <demo pack folder> <output folder>
#include "IR/ContentHash.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ImpulseState.h"
#include "State/ParamIds.h"
#include "State/Parameters.h"
#include "State/PentagramHelper.h"
#include "td_presets/PresetFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

namespace juce
{
// JUCE's own Linux message loop step (no modal loops in this build).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct SlotSetting
{
    const char* ir;
    // Per-slot EQ gains in dB for the five bands (80, 220, 640, 1800, 5000 Hz); all zero is a flat EQ.
    std::array<float, 5> eq{};
};

struct FactoryPreset
{
    const char* fileName;
    const char* name;
    std::vector<SlotSetting> slots; // one or two; with two the blend sits on the edge between slot 0 and 1
    float firstSlotWeight = 1.0f;
    float speakerDynamics = 100.0f;
    float output = 0.0f;
};

const std::vector<FactoryPreset> presets{
    // What a new instance starts with: one all-round close-miked 4x12 in slot 1, every parameter at its
    // default (flat EQ, speaker dynamics 100, the marker in the middle).
    {"Factory Default.preset", "Factory Default", {{"412 V30 Closed - Dyn57 Cap 1in"}}, 1.0f},
    {"factory_Clean_Guitar_1.preset",
     "Clean Guitar 1",
     {{"112 C12N Open - Dyn57 CapEdge 1in", {0, -1.5f, 0, 0, 1.5f}}, {"112 C12N Open - Cond87 Room 2ft"}},
     0.65f,
     80.0f},
    {"factory_Clean_Guitar_2.preset",
     "Clean Guitar 2",
     {{"212 Blue Open - Dyn57 Cap 1in", {-2.0f, 0, 0, 0, 0}}, {"212 Blue Open - Rib121 Cap 12in"}},
     0.5f,
     80.0f},
    {"factory_Crunch_Guitar_1.preset",
     "Crunch Guitar 1",
     {{"412 G12M Closed - Dyn57 Cap 1in", {0, 0, 1.5f, 0, 0}}, {"412 G12M Closed - Rib121 CapEdge 6in"}},
     0.6f},
    {"factory_Crunch_Guitar_2.preset",
     "Crunch Guitar 2",
     {{"212 G12H Closed - Dyn57 CapEdge 1in", {0, 0, 0, -1.0f, 0}}, {"212 G12H Closed - Dyn421 Cap 2in"}},
     0.55f},
    {"factory_Electric_Bass.preset",
     "Electric Bass",
     {{"810 Bass10 Closed - Dyn421 Cap 2in", {1.5f, 0, -1.0f, 0, 0}}, {"115 Bass15 Ported - Dyn421 Cap 2in"}},
     0.5f,
     60.0f},
    {"factory_Lead_Guitar_1.preset",
     "Lead Guitar 1",
     {{"412 V30 Closed - Dyn57 Cap 1in", {0, 0, 2.0f, 0, -1.5f}}, {"412 V30 Closed - Rib121 Cap 4in"}},
     0.6f,
     120.0f},
    {"factory_Lead_Guitar_2.preset",
     "Lead Guitar 2",
     {{"412 V30 Closed - Dyn57 CapEdge 1in", {0, 0, 0, 1.5f, 0}}, {"412 V30 Closed - Cond87 Room 3ft"}},
     0.75f,
     120.0f},
    {"factory_Rhythm_Guitar_1.preset",
     "Rhythm Guitar 1",
     {{"412 V30 Closed - Dyn57 Edge 1in", {0, -1.0f, 0, 0, 0}}, {"412 G12M Closed - Dyn57 Edge 1in"}},
     0.5f},
    {"factory_Rhythm_Guitar_2.preset",
     "Rhythm Guitar 2",
     {{"412 V30 Closed - Dyn57 Cap OffAxis 1in", {1.0f, 0, -2.0f, 0, 0}},
      {"412 G12M Closed - Dyn57 Cap 1in"}},
     0.5f},
    {"factory_Solo_Guitar.preset",
     "Solo Guitar",
     {{"410 P10R Open - Dyn57 Cap 1in", {0, 0, 2.0f, 0, 0}}, {"112 C12N Open - Cond87 Room 2ft"}},
     0.7f,
     120.0f},
};

void set(ApplicationState& app, const juce::String& id, float value)
{
    auto* parameter = app.getParameterState().getParameter(id);
    jassert(parameter != nullptr);
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
}

// The plain value every float parameter is meant to hold, by ID.
using PlainValues = std::map<juce::String, float>;

bool save(PluginProcessor& processor, const FactoryPreset& spec, const PlainValues& meant,
          const juce::File& output);

// The exact defaults, from parameters made afresh: a parameter's default only reaches the outside
// through its normalised form, and converting that back lands a hair off on a skewed range (the
// 80 Hz band comes back as 79.99998 Hz, a Q of 1 as 0.99999994).
PlainValues exactDefaults()
{
    PlainValues defaults;
    const auto note = [&defaults](const juce::RangedAudioParameter* parameter)
    {
        if (const auto* plain = dynamic_cast<const juce::AudioParameterFloat*>(parameter))
            defaults[plain->getParameterID()] = plain->get();
    };
    for (const auto& parameter : Parameters::createGlobalParameters())
        note(parameter.get());
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
    {
        ImpulseState fresh(juce::ValueTree(ImpulseState::ImpulseId), slot, nullptr);
        for (auto* parameter : fresh.initParams())
            note(parameter);
        for (auto* parameter : fresh.getFilterState().initParams())
            note(parameter);
    }
    return defaults;
}

// A float as the shortest decimal that reads back as the same float ("0.33357", not the
// 0.3335700035095215 its double would print as).
double shortestDecimal(float value)
{
    char text[32]{};
    const auto written = std::to_chars(std::begin(text), std::end(text), value);
    *written.ptr = 0;
    return std::strtod(text, nullptr);
}

// Runs the message loop for a while, so that the work the slots post (names, spectra, and the
// marker's move to the middle of the active slots after a load) has landed.
void settle(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

bool holds(ApplicationState& app, const juce::String& id, float value)
{
    const auto* parameter =
        dynamic_cast<juce::RangedAudioParameter*>(app.getParameterState().getParameter(id));
    return parameter != nullptr && std::abs(parameter->convertFrom0to1(parameter->getValue()) - value) <=
                                       1.0e-4f * (1.0f + std::abs(value));
}

bool author(const FactoryPreset& spec, const juce::File& pack, const juce::File& output)
{
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    auto meant = exactDefaults();
    // Start from a blank instance, whatever factory default the running build embeds.
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        app.clearImpulseInternal(slot);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
    for (size_t slot = 0; slot < spec.slots.size(); ++slot)
    {
        const auto file = pack.getChildFile(juce::String(spec.slots[slot].ir) + ".wav");
        juce::ValueTree entry(IRPropertyIds::EntryId);
        entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
        entry.setProperty(IRPropertyIds::FilepathHashId, ContentHash::hashPath(file.getFullPathName()),
                          nullptr);
        if (const auto error = app.loadImpulseEntry(entry, static_cast<int>(slot)); error.isNotEmpty())
        {
            std::cerr << spec.name << ": " << file.getFullPathName() << ": " << error << "\n";
            return false;
        }
        const auto& gains = spec.slots[slot].eq;
        for (size_t band = 0; band < gains.size(); ++band)
        {
            const auto id = ParamIds::getParamId(static_cast<int>(slot), ParamIds::eqBandDefs[band].gain);
            set(app, id, gains[band]);
            meant[id] = gains[band];
        }
    }

    // A load moves the marker to the middle of the active slots on a later turn of the message loop:
    // the blend is set once that has happened, or the move would overwrite it.
    settle(300);

    juce::Point<float> point{0.5f, 0.5f};
    if (spec.slots.size() == 2)
    {
        const auto first = PentagramHelper::corners[0];
        const auto second = PentagramHelper::corners[1];
        point = first + (second - first) * (1.0f - spec.firstSlotWeight);
    }
    const std::pair<juce::String, float> settings[] = {
        {ParamIds::multiMixX.getParamID(), point.x},
        {ParamIds::multiMixY.getParamID(), point.y},
        {ParamIds::speakerDynamicsValue.getParamID(), spec.speakerDynamics},
        {ParamIds::output.getParamID(), spec.output},
    };
    for (const auto& [id, value] : settings)
    {
        set(app, id, value);
        // As the parameter keeps it: the blend's coordinates have a step of their own.
        if (const auto* parameter = app.getParameterState().getParameter(id))
            meant[id] = parameter->getNormalisableRange().snapToLegalValue(value);
    }
    settle(100);

    for (const auto& [id, value] : settings)
        if (!holds(app, id, value))
        {
            std::cerr << spec.name << ": " << id << " did not keep " << value << "\n";
            return false;
        }
    return save(processor, spec, meant, output);
}

// Writes the meant plain value of every float parameter into the captured preset, as the shortest
// decimal of that float, after checking that the live parameter holds it to within float rounding.
bool writeMeantValues(ApplicationState& app, juce::ValueTree presetState, const PlainValues& meant,
                      const FactoryPreset& spec)
{
    bool allFound = true;
    for (auto param : presetState.getChildWithName("PARAMETERS"))
    {
        const auto id = param["id"].toString();
        const auto found = meant.find(id);
        if (found == meant.end())
            continue;
        if (!holds(app, id, found->second))
        {
            std::cerr << spec.name << ": " << id << " holds " << param["value"].toString()
                      << ", not the meant " << found->second << "\n";
            allFound = false;
        }
        param.setProperty("value", shortestDecimal(found->second), nullptr);
    }
    return allFound;
}

bool save(PluginProcessor& processor, const FactoryPreset& spec, const PlainValues& meant,
          const juce::File& output)
{
    auto preset = processor.getPresetManager()->createPreset(spec.name);
    if (!writeMeantValues(processor.getApplicationState(), preset.state, meant, spec))
        return false;
    if (const auto result = TarnelDigital::Presets::savePresetFile(preset, output); result.failed())
    {
        std::cerr << spec.name << ": " << result.getErrorMessage() << "\n";
        return false;
    }
    const auto written = output.getChildFile(TarnelDigital::Presets::presetFileNameFor(spec.name));
    const auto target = output.getChildFile(spec.fileName);
    if (written != target && !written.moveFileTo(target))
    {
        std::cerr << spec.name << ": cannot rename " << written.getFullPathName() << "\n";
        return false;
    }
    std::cout << target.getFullPathName() << "\n";
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: VAROFactoryPresetAuthor <demo pack folder> <output folder>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File pack(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File output(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    if (!output.createDirectory())
        return 1;
    for (const auto& spec : presets)
        if (!author(spec, pack, output))
            return 1;
    return 0;
}
