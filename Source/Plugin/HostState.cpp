#include "Plugin/HostState.h"

#include "Common/XmlWriting.h"
#include "td_base/UntrustedXml.h"

#include "Common/BuildInfo.h"
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "IR/ContentHash.h"
#include "IR/IREncoding.h"
#include "Library/LibraryFolderNames.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ImpulseStateMemento.h"
#include "State/ParamIds.h"
#include "State/SavedSlotAudio.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace HostState
{
namespace
{
const juce::Identifier unavailableId{"Unavailable"};

static_assert(IRLimits::numSlots == ImpulseState::numSlots);

// The five slots of a saved "IMPULSES" element: only "IMPULSE" trees with an Index 0-4, the first
// for each Index, so that no number of repeated or stray children makes the restore do more work.
juce::ValueTree readSlots(const juce::XmlElement& saved, RestoreReport& report)
{
    juce::ValueTree slots(ApplicationState::ImpulsesId);
    for (int i = 0; i < saved.getNumAttributes(); ++i)
        if (!saved.getAttributeName(i).startsWith("base64:"))
            slots.setProperty(saved.getAttributeName(i), saved.getAttributeValue(i), nullptr);

    const juce::Identifier selectedId("Selected");
    if (slots.hasProperty(selectedId) &&
        !UntrustedXml::parseInteger(slots[selectedId].toString(), 0, ImpulseState::numSlots - 1))
        slots.removeProperty(selectedId, nullptr);

    std::array<bool, ImpulseState::numSlots> seen{};
    for (auto* child : saved.getChildIterator())
    {
        const auto index =
            child->hasTagName(ImpulseState::ImpulseId.toString())
                ? UntrustedXml::parseInteger(child->getStringAttribute(ImpulseState::IndexId.toString()), 0,
                                             ImpulseState::numSlots - 1)
                : std::nullopt;
        if (!index || seen[static_cast<size_t>(*index)])
        {
            ++report.elementsIgnored;
            continue;
        }
        seen[static_cast<size_t>(*index)] = true;
        auto slot = juce::ValueTree::fromXml(*child);
        slot.setProperty(ImpulseState::IndexId, *index, nullptr);
        slots.appendChild(slot, nullptr);
    }
    return slots;
}

// The audio a slot plays: its own reference first, the shared cache only as a fallback.
std::shared_ptr<const IRCache::CachedIR> audioOf(ProjectBlobSubject& processor, ImpulseState& slot)
{
    const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
    if (digest.isEmpty())
        return nullptr;
    if (auto own = slot.getCurrentIR())
        return own;
    return processor.getIRCache() != nullptr ? processor.getIRCache()->get(digest) : nullptr;
}

// A slot's tree as it is saved, still without its audio (and never with its spectrum).
juce::ValueTree copyForSaving(ImpulseState& slot)
{
    auto copy = slot.getState().createCopy();
    auto info = copy.getChildWithName(ImpulseState::InfoId);
    if (info.isValid())
    {
        info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
        info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
    }
    return copy;
}

// Puts a slot's audio into its saved INFO element as "Data".
void embedAudio(juce::XmlElement& slot, const InstanceBoundary::SavedState& state)
{
    auto* info = slot.getChildByName(ImpulseState::InfoId);
    const auto index = slot.getStringAttribute(ImpulseState::IndexId.toString()).getIntValue();
    const auto found = state.irs.find(index);
    if (info == nullptr || found == state.irs.end() || found->second == nullptr)
        return;

    // Made once per IR while it lives: hosts save often, and the slots' IRs rarely change between.
    const auto text = ImpulseStateMemento::textFor(found->second);
    if (text.isNotEmpty())
        info->setAttribute(ImpulseState::ImpulseDataId, text);
}

juce::String boolText(bool value)
{
    return value ? "1" : "0";
}

// The embedded audio of one saved slot: checked, decoded within what is left of the budget and put
// into the cache under the digest of the slot's own path, whatever digest the blob claims, so a
// blob can never replace the audio that another slot or instance plays under a different path.
// Audio without a path is keyed by the digest of the decoded audio itself. Returns the refusal
// reason, if any.
juce::String restoreEmbeddedAudio(ProjectBlobSubject& processor, juce::ValueTree info,
                                  RestoredAudio& restored, RestoreReport& report, std::int64_t budgetBytes)
{
    if (!info.isValid())
        return {};

    const auto data = info[ImpulseState::ImpulseDataId].toString();
    info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
    info.removeProperty(ImpulseState::SpectrumDataId, nullptr);

    const auto path = info[ImpulseState::FilepathId].toString();
    const auto claimedDigest = info[ImpulseState::FilepathHashId].toString();
    if (claimedDigest.isEmpty() || data.isEmpty())
        return {};

    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    const auto left =
        std::clamp<std::int64_t>(budgetBytes - report.bytesDecoded, 0, IRLimits::maxDecodedBytesPerIR);
    if (const auto result = IREncoding::decodeBase64ToBuffer(data, buffer, sampleRate, left); result.failed())
    {
        const auto name = info[ImpulseState::NameId].toString();
        for (const auto& id :
             {ImpulseState::NameId, ImpulseState::FilepathHashId, ImpulseState::ContentHashId})
            info.setProperty(id, juce::String(), nullptr);
        info.setProperty(unavailableId, true, nullptr);
        return (name.isNotEmpty() ? name : juce::String("An IR")) + ": " + result.getErrorMessage();
    }

    ++report.irsDecoded;
    report.bytesDecoded += IREncoding::decodedBytes(buffer.getNumChannels(), buffer.getNumSamples());

    const auto digest =
        path.isNotEmpty() ? ContentHash::hashPath(path) : ContentHash::hashDecodedAudio(buffer, sampleRate);
    info.setProperty(ImpulseState::FilepathHashId, digest, nullptr);

    if (processor.getIRCache() != nullptr)
    {
        restored[digest] = processor.getIRCache()->put(digest, std::move(buffer), sampleRate);
        ImpulseStateMemento::rememberText(restored[digest], data);
    }
    return {};
}

// Live children are matched to saved ones by their "Index" (and type) at every depth; the matched
// trees take the saved properties.
void updateExistingChildrenAndProperties(juce::ValueTree live, const juce::ValueTree& saved)
{
    live.copyPropertiesFrom(saved, nullptr);
    for (const auto& savedChild : saved)
    {
        for (auto liveChild : live)
        {
            if (liveChild.getType() == savedChild.getType() &&
                liveChild[ImpulseState::IndexId] == savedChild[ImpulseState::IndexId])
            {
                updateExistingChildrenAndProperties(liveChild, savedChild);
                break;
            }
        }
    }
}

bool isLiveParameterEntry(juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& child)
{
    return child.hasType("PARAM") && parameterState.getParameter(child["id"].toString()) != nullptr;
}

void applyParameterTreeInPlace(juce::AudioProcessorValueTreeState& parameterState,
                               const juce::ValueTree& restored)
{
    auto live = parameterState.state;
    live.copyPropertiesFrom(restored, nullptr);
    for (int i = live.getNumChildren(); --i >= 0;)
        if (!isLiveParameterEntry(parameterState, live.getChild(i)))
            live.removeChild(i, nullptr);

    // Nothing added here is bound: the parameter state binds only entries of its value type with the
    // id of one of its parameters, and those stay out.
    int markPosition = 0;
    for (const auto& child : restored)
    {
        if (isLiveParameterEntry(parameterState, child))
            continue;
        if (child.hasType("PARAM"))
            live.appendChild(child.createCopy(), nullptr);
        else
            live.addChild(child.createCopy(), markPosition++, nullptr);
    }
}

void adoptRestoredAudio(ImpulseState& slot, const RestoredAudio& restored, const juce::String& digestBefore,
                        const IRCache* cache)
{
    const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
    const auto found = restored.find(digest);
    if (found == restored.end())
    {
        if (digest.isEmpty())
            slot.setCurrentIR(nullptr, {});
        return;
    }
    slot.setCurrentIR(found->second, digest);
    // Under an unchanged digest the engine must take the new audio; under a changed one it looked for
    // it before the slot held it, and missed it when the cache could not keep it.
    if (digest == digestBefore || cache == nullptr || !cache->contains(digest))
        slot.notifyAudioReplaced();
}

// Snapshots A and B travel in the element "Snapshots" holding the snapshot manager's tree. Their slots'
// audio is referred to by position while the state is captured, and embedded as "Data" when it is
// written; each IR's text is made once while it lives, however many slots and saves share it.
const juce::String snapshotsTag{"Snapshots"};

void embedReferencedAudio(juce::XmlElement& element, const InstanceBoundary::SavedState& state)
{
    const auto reference = ImpulseStateMemento::AudioRefId.toString();
    if (element.hasAttribute(reference))
    {
        const auto at = element.getIntAttribute(reference, -1);
        element.removeAttribute(reference);
        if (at >= 0 && at < static_cast<int>(state.referencedIrs.size()))
            if (const auto text = ImpulseStateMemento::textFor(state.referencedIrs[static_cast<size_t>(at)]);
                text.isNotEmpty())
                element.setAttribute(ImpulseState::ImpulseDataId, text);
    }
    for (auto* child : element.getChildIterator())
        embedReferencedAudio(*child, state);
}

// The saved tree of the current snapshot: the one whose "Id" the root's "CurrentSnapshot" names (A
// for anything else).
juce::ValueTree currentSnapshotOf(const juce::ValueTree& snapshots)
{
    const auto current =
        UntrustedXml::parseInteger(snapshots["CurrentSnapshot"].toString(), 0, 1).value_or(0);
    for (const auto& child : snapshots)
        if (UntrustedXml::parseInteger(child["Id"].toString(), 0, 1).value_or(0) == current)
            return child;
    return {};
}

// Checks and decodes the snapshots' embedded audio on the restoring thread, within its own budget (two
// snapshots of five slots). Each INFO then refers to its audio by position ("AudioRef"); a refused IR
// leaves its slot empty and marked unavailable. Text the restore decoded already (the current
// snapshot's slots are the live slots) is not decoded again.
void prepareSnapshotAudio(ProjectBlobSubject& processor, juce::ValueTree tree, PreparedRestore& prepared,
                          std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>>& decodedTexts,
                          std::int64_t& budgetBytes)
{
    // A preset carried inside a snapshot keeps its audio as text until it is loaded.
    if (tree.hasType(TarnelDigital::Presets::IDs::Metadata))
        return;
    if (tree.hasType(ImpulseState::InfoId))
    {
        tree.removeProperty(ImpulseStateMemento::AudioRefId, nullptr);
        const auto text = tree[ImpulseState::ImpulseDataId].toString();
        if (text.isEmpty())
            return;

        std::shared_ptr<const IRCache::CachedIR> ir;
        if (const auto known = decodedTexts.find(text); known != decodedTexts.end())
        {
            ir = known->second;
            tree.removeProperty(ImpulseState::ImpulseDataId, nullptr);
            const auto path = tree[ImpulseState::FilepathId].toString();
            tree.setProperty(ImpulseState::FilepathHashId,
                             path.isNotEmpty() ? ContentHash::hashPath(path)
                                               : ContentHash::hashDecodedAudio(ir->buffer, ir->sampleRate),
                             nullptr);
        }
        else
        {
            auto taken = SavedSlotAudio::takeEmbedded(tree, processor.getIRCache().get(), budgetBytes);
            budgetBytes -= taken.bytes;
            prepared.report.bytesDecoded += taken.bytes;
            if (taken.refusal.isNotEmpty())
                prepared.report.refusals.add(taken.refusal);
            if (taken.ir == nullptr)
                return;
            ++prepared.report.irsDecoded;
            ir = taken.ir;
            decodedTexts[text] = ir;
            ImpulseStateMemento::rememberText(ir, text);
        }
        tree.setProperty(ImpulseStateMemento::AudioRefId, static_cast<int>(prepared.snapshotAudio.size()),
                         nullptr);
        prepared.snapshotAudio.push_back(std::move(ir));
        return;
    }
    for (auto child : tree)
        prepareSnapshotAudio(processor, child, prepared, decodedTexts, budgetBytes);
}
} // namespace

std::shared_ptr<const InstanceBoundary::SavedState> capture(ProjectBlobSubject& processor)
{
    auto& app = processor.getApplicationState();
    auto saved = std::make_shared<InstanceBoundary::SavedState>();
    juce::ValueTree root(rootTag);

    juce::ValueTree parameters("Parameters");
    if (const auto copy = app.getParameterState().copyState(); copy.isValid())
        parameters.appendChild(copy, nullptr);
    root.appendChild(parameters, nullptr);

    if (app.getImpulses().isValid())
    {
        juce::ValueTree impulses(ApplicationState::ImpulsesId);
        impulses.copyPropertiesFrom(app.getImpulses(), nullptr);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
        {
            impulses.appendChild(copyForSaving(app.getSlot(i)), nullptr);
            if (auto audio = audioOf(processor, app.getSlot(i)))
                saved->irs[i] = std::move(audio);
        }
        root.appendChild(impulses, nullptr);
    }

    juce::ValueTree audition("AuditionSlot");
    audition.appendChild(copyForSaving(app.getAuditionSlot()), nullptr);
    if (auto audio = audioOf(processor, app.getAuditionSlot()))
        saved->irs[ImpulseState::auditionSlotIndex] = std::move(audio);
    root.appendChild(audition, nullptr);

    if (auto* snapshots = processor.getSnapshotManager())
    {
        juce::ValueTree element(snapshotsTag);
        ImpulseStateMemento::ScopedAudioCollector collector;
        if (const auto tree = snapshots->getState(); tree.isValid())
            element.appendChild(tree, nullptr);
        saved->referencedIrs = std::move(collector.audio);
        root.appendChild(element, nullptr);
    }

    if (auto* presets = processor.getPresetManager())
        if (const auto tree = presets->getState(); tree.isValid())
            root.appendChild(tree, nullptr);

    const auto runtime = app.getRuntime();
    const auto element = [&root](const juce::String& type)
    {
        juce::ValueTree child(type);
        root.appendChild(child, nullptr);
        return child;
    };
    element("RoutingState")
        .setProperty("stereo", boolText(runtime.getProperty(ApplicationState::RoutingIsStereoId, true)),
                     nullptr);
    const auto* calibration = processor.getLevelCalibration();
    element("CalibrationState")
        .setProperty("complete", boolText(calibration != nullptr && calibration->completionToSave()),
                     nullptr);

    auto browsing = element("BrowsingState");
    browsing.setProperty("selectedFolder", app.librarySelectedItem().get(), nullptr);
    browsing.setProperty("displayedDirectory", app.displayedDirectory().get().getFullPathName(), nullptr);
    browsing.setProperty("selectedListIR", app.selectedListIR().get(), nullptr);
    browsing.setProperty("searchScope", app.searchScope().get(), nullptr);
    browsing.setProperty(
        "viewMode", static_cast<int>(runtime.getProperty(ApplicationState::LibraryViewModeId, 0)), nullptr);
    browsing.setProperty("audition", boolText(runtime.getProperty(ApplicationState::AuditionId, false)),
                         nullptr);

    const auto [width, height] = app.getWindowSize();
    auto editorSize = element("EditorSize");
    editorSize.setProperty("Width", width, nullptr);
    editorSize.setProperty("Height", height, nullptr);

    auto metadata = element("PluginMetadata");
    metadata.setProperty("version", VARO::BuildInfo::version, nullptr);
    metadata.setProperty("name", "VARO Studio", nullptr);

    saved->tree = root;
    return saved;
}

namespace
{
// Parameter values are taken at save time: automation since the capture (or since a restore) is not
// lost. The current snapshot holds the live parameters too.
void takeCurrentValues(juce::XmlElement& root, const ParameterValues& currentValues)
{
    if (!currentValues)
        return;
    const auto take = [&currentValues](juce::XmlElement* tree)
    {
        if (tree == nullptr)
            return;
        for (auto* param : tree->getChildWithTagNameIterator("PARAM"))
            if (const auto value = currentValues(param->getStringAttribute("id")))
                if (const auto text = juce::var(static_cast<double>(*value)).toString();
                    text != param->getStringAttribute("value"))
                    param->setAttribute("value", text);
    };
    if (auto* parameters = root.getChildByName("Parameters"))
        take(parameters->getChildByName(ApplicationState::ParametersId.toString()));

    if (auto* element = root.getChildByName(snapshotsTag))
        if (auto* snapshots = element->getFirstChildElement())
        {
            const auto current = snapshots->getIntAttribute("CurrentSnapshot", 0);
            for (auto* snapshot : snapshots->getChildIterator())
                if (snapshot->getIntAttribute("Id", 0) == current)
                    take(snapshot->getChildByName(ApplicationState::ParametersId.toString()));
        }
}
} // namespace

juce::String save(const InstanceBoundary::SavedState& state, const ParameterValues& currentValues)
{
    const auto root = state.tree.createXml();
    if (root == nullptr)
        return {};

    takeCurrentValues(*root, currentValues);
    if (auto* element = root->getChildByName(snapshotsTag))
        embedReferencedAudio(*element, state);

    if (auto* impulses = root->getChildByName(ApplicationState::ImpulsesId.toString()))
        for (auto* slot : impulses->getChildIterator())
            embedAudio(*slot, state);
    if (auto* audition = root->getChildByName("AuditionSlot"))
        if (auto* slot = audition->getFirstChildElement())
            embedAudio(*slot, state);

    return XmlWriting::toSingleLine(*root);
}

juce::String save(ProjectBlobSubject& processor)
{
    return save(*capture(processor), {});
}

juce::String savePending(const juce::XmlElement& document, const ParameterValues& currentValues)
{
    juce::XmlElement copy(document);
    takeCurrentValues(copy, currentValues);
    return XmlWriting::toSingleLine(copy);
}

Parsed parse(const void* data, size_t sizeInBytes)
{
    Parsed parsed;
    if (data == nullptr || sizeInBytes == 0)
    {
        parsed.error = "The saved state is empty.";
        return parsed;
    }

    auto result =
        UntrustedXml::parse(data, sizeInBytes, rootTag, static_cast<size_t>(IRLimits::maxBlobBytes));
    if (result.document == nullptr)
    {
        parsed.error = result.error;
        return parsed;
    }

    UntrustedXml::removeTextNodes(*result.document);
    parsed.numbersRefused = UntrustedXml::removeUnreadableValues(*result.document);
    parsed.document = std::move(result.document);
    return parsed;
}

std::vector<std::pair<juce::String, float>> collectParameterValues(const juce::ValueTree& parameters)
{
    std::vector<std::pair<juce::String, float>> values;
    for (const auto& child : parameters)
        if (child.hasProperty("id") && child.hasProperty("value"))
            values.emplace_back(child["id"].toString(), static_cast<float>(child["value"]));
    return values;
}

std::shared_ptr<PreparedRestore> prepareRestore(ProjectBlobSubject& processor,
                                                const juce::XmlElement& document, std::int64_t budgetBytes)
{
    auto& app = processor.getApplicationState();
    auto prepared = std::make_shared<PreparedRestore>();
    auto& report = prepared->report;

    if (auto* parametersXml = document.getChildByName("Parameters"))
    {
        if (auto* tree = parametersXml->getChildByName("PARAMETERS"))
        {
            const auto parameters = juce::ValueTree::fromXml(*tree);
            if (parameters.isValid())
            {
                prepared->hadAutoAlign =
                    ParamPresence::containsParam(parameters, ParamIds::autoAlign.getParamID());
                prepared->parameters = parameters;

                // Parameter values are atomics: they are set here, on the calling thread, at once. A
                // parameter the blob lacks returns to its default, except "autoalign", which older
                // projects did not have and which stays off for them.
                auto& parameterState = app.getParameterState();
                std::set<juce::String> saved;
                for (const auto& [id, value] : collectParameterValues(parameters))
                {
                    saved.insert(id);
                    if (auto* parameter = parameterState.getParameter(id))
                        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
                }
                for (auto* each : processor.getAudioProcessor().getParameters())
                {
                    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(each);
                    if (parameter == nullptr || saved.count(parameter->getParameterID()) > 0 ||
                        parameterState.getParameter(parameter->getParameterID()) != parameter)
                        continue;
                    const auto isAutoAlign = parameter->getParameterID() == ParamIds::autoAlign.getParamID();
                    parameter->setValueNotifyingHost(isAutoAlign ? 0.0f : parameter->getDefaultValue());
                }
            }
        }
    }

    for (auto* child : document.getChildIterator())
    {
        if (!child->getTagName().equalsIgnoreCase(ApplicationState::ImpulsesId.toString()))
            continue;

        prepared->impulses = readSlots(*child, report);
        for (auto slotTree : prepared->impulses)
        {
            const auto reason =
                restoreEmbeddedAudio(processor, slotTree.getChildWithName(ImpulseState::InfoId),
                                     prepared->restored, report, budgetBytes);
            if (reason.isNotEmpty())
                report.refusals.add(reason);
        }
        break;
    }

    if (auto* element = document.getChildByName(snapshotsTag))
    {
        if (auto* first = element->getFirstChildElement())
        {
            auto snapshots = juce::ValueTree::fromXml(*first);
            if (snapshots.isValid())
            {
                // The live slots' text was decoded above; the current snapshot carries the same text.
                std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>> decodedTexts;
                if (auto* impulses = document.getChildByName(ApplicationState::ImpulsesId.toString()))
                    for (auto* slot : impulses->getChildIterator())
                        if (auto* info = slot->getChildByName(ImpulseState::InfoId))
                            if (const auto text = info->getStringAttribute(ImpulseState::ImpulseDataId);
                                text.isNotEmpty())
                                for (const auto& live : prepared->impulses)
                                    if (live[ImpulseState::IndexId].toString() ==
                                        slot->getStringAttribute(ImpulseState::IndexId.toString()))
                                        if (const auto found = prepared->restored.find(
                                                live.getChildWithName(
                                                        ImpulseState::InfoId)[ImpulseState::FilepathHashId]
                                                    .toString());
                                            found != prepared->restored.end())
                                            decodedTexts[text] = found->second;

                auto budget =
                    2 * static_cast<std::int64_t>(IRLimits::numSlots) * IRLimits::maxDecodedBytesPerIR;
                prepareSnapshotAudio(processor, snapshots, *prepared, decodedTexts, budget);
                prepared->snapshots = snapshots;
            }
        }
    }

    if (auto* metadata = document.getChildByName(TarnelDigital::Presets::IDs::Metadata.toString()))
        prepared->presetMetadata = juce::ValueTree::fromXml(*metadata);

    if (auto* editorSize = document.getChildByName("EditorSize"))
    {
        constexpr int largestSide = 1 << 15;
        const auto width =
            UntrustedXml::parseInteger(editorSize->getStringAttribute("Width"), 1, largestSide);
        const auto height =
            UntrustedXml::parseInteger(editorSize->getStringAttribute("Height"), 1, largestSide);
        if (width && height)
            prepared->windowSize = std::make_pair(*width, *height);
    }

    if (auto* auditionXml = document.getChildByName("AuditionSlot"); auditionXml != nullptr)
    {
        if (auto* first = auditionXml->getFirstChildElement())
        {
            auto saved = juce::ValueTree::fromXml(*first);
            if (saved.isValid())
            {
                const auto reason =
                    restoreEmbeddedAudio(processor, saved.getChildWithName(ImpulseState::InfoId),
                                         prepared->restored, report, budgetBytes);
                if (reason.isNotEmpty())
                    report.refusals.add(reason);
                prepared->audition = saved;
            }
        }
    }

    if (auto* routing = document.getChildByName("RoutingState"))
        prepared->stereo = routing->getBoolAttribute("stereo", true);

    if (auto* calibration = document.getChildByName("CalibrationState"))
        prepared->calibrationComplete = calibration->getBoolAttribute("complete", false);

    if (auto* browsing = document.getChildByName("BrowsingState"))
    {
        PreparedRestore::Browsing values;
        values.selectedFolder = browsing->getStringAttribute("selectedFolder");
        values.displayedDirectory = browsing->getStringAttribute("displayedDirectory");
        values.selectedListIR = browsing->getStringAttribute("selectedListIR");
        values.searchScope = browsing->getStringAttribute("searchScope");
        values.viewMode = UntrustedXml::parseInteger(browsing->getStringAttribute("viewMode"), 0,
                                                     std::numeric_limits<int>::max())
                              .value_or(0);
        values.audition = browsing->getBoolAttribute("audition", false);
        prepared->browsing = values;
    }

    return prepared;
}

void applyRestore(ProjectBlobSubject& processor, const PreparedRestore& prepared)
{
    auto& app = processor.getApplicationState();
    const auto& restored = prepared.restored;

    if (prepared.parameters.isValid())
    {
        // The values were set when the restore was prepared, and the host may have moved some since.
        // Binding a new tree would write every parameter from it, so a value the host set while this
        // runs would be lost (and the marks, which carry an "id" too, would flash their parameters to
        // the defaults on the audio thread). The live tree keeps its parameter entries and takes the
        // rest in place: the restored properties, its marks, and entries of parameters this version
        // does not have.
        auto& parameterState = app.getParameterState();
        applyParameterTreeInPlace(parameterState, prepared.parameters);
    }

    if (prepared.impulses.isValid())
    {
        std::vector<juce::String> digestsBefore;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            digestsBefore.push_back(app.getSlot(i).getInfo()[ImpulseState::FilepathHashId].toString());

        updateExistingChildrenAndProperties(app.getImpulses(), prepared.impulses);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            adoptRestoredAudio(app.getSlot(i), restored, digestsBefore[static_cast<size_t>(i)],
                               processor.getIRCache().get());

        app.getSlotSpectra().regenerateAll();
        app.getMixerState().triggerAsyncUpdate();
    }

    if (auto* snapshots = processor.getSnapshotManager();
        snapshots != nullptr && prepared.snapshots.isValid())
    {
        // The current snapshot is restored into the live state: it takes the parameters' values as
        // they are now, like the parameter tree above.
        auto tree = prepared.snapshots.createCopy();
        auto parameters = currentSnapshotOf(tree).getChildWithName(ApplicationState::ParametersId);
        auto& parameterState = app.getParameterState();
        for (auto child : parameters)
            if (parameterState.getParameter(child["id"].toString()) != nullptr)
                child.removeProperty("value", nullptr);

        ImpulseStateMemento::ScopedRestoredAudio audio(prepared.snapshotAudio);
        snapshots->setState(tree);
        // The current snapshot holds the live state again, values included (taking it stores them).
        snapshots->getState();
    }

    if (auto* presets = processor.getPresetManager())
    {
        if (prepared.presetMetadata.isValid())
            presets->setState(prepared.presetMetadata);
        // Presets saved before auto-align existed load with it off.
        if (auto current = presets->getCurrentPreset())
            ParamPresence::injectMissingParam(current->get().state, ParamIds::autoAlign.getParamID(), 0.0f);
    }

    if (prepared.windowSize)
        app.setWindowSize(prepared.windowSize->first, prepared.windowSize->second);

    if (const auto& saved = prepared.audition; saved.isValid())
    {
        auto& audition = app.getAuditionSlot();
        const auto savedInfo = saved.getChildWithName(ImpulseState::InfoId);
        const auto digestBefore = audition.getInfo()[ImpulseState::FilepathHashId].toString();
        audition.getState().copyPropertiesFrom(saved, nullptr);
        if (savedInfo.isValid() && audition.getInfo().isValid())
            audition.getInfo().copyPropertiesFrom(savedInfo, nullptr);
        adoptRestoredAudio(audition, restored, digestBefore, processor.getIRCache().get());

        const auto digest = audition.getInfo()[ImpulseState::FilepathHashId].toString();
        if (digest.isNotEmpty())
        {
            app.getSlotSpectra().generateAsync(audition.getInfo(), digest);
            if (auto* enabled = audition.getEnabledParam())
                enabled->setValueNotifyingHost(1.0f);
        }
    }

    if (prepared.stereo)
    {
        ValueWrapper<bool> stereo(app.getRuntime(), ApplicationState::RoutingIsStereoId, nullptr, true);
        stereo.setValue(*prepared.stereo);
    }

    if (prepared.calibrationComplete)
        if (auto* calibration = processor.getLevelCalibration())
            calibration->restoreCompletion(*prepared.calibrationComplete);

    if (const auto& browsing = prepared.browsing)
    {
        // A project may come from another computer or be crafted: the folders it names are taken
        // only when they are library roots or lie below one, so the library never lists or reads a
        // folder the user did not add.
        const auto selectedPath = LibraryFolderNames::extractPath(browsing->selectedFolder);
        if (selectedPath.isNotEmpty() && app.isInsideLibrary(selectedPath))
            app.librarySelectedItem().setValue(browsing->selectedFolder);
        if (app.isInsideLibrary(browsing->displayedDirectory))
            app.displayedDirectory().setValue(juce::File(browsing->displayedDirectory));
        if (browsing->selectedListIR.isNotEmpty())
            app.selectedListIR().setValue(browsing->selectedListIR);
        if (browsing->searchScope.isNotEmpty())
            app.searchScope().setValue(browsing->searchScope);

        ValueWrapper<int> viewMode(app.getRuntime(), ApplicationState::LibraryViewModeId, nullptr, 0);
        viewMode.setValue(browsing->viewMode);
        ValueWrapper<bool> audition(app.getRuntime(), ApplicationState::AuditionId, &app.getUndoManager(),
                                    false);
        audition.setValue(browsing->audition);
    }

    app.getUndoManager().clearUndoHistory();
}

RestoreReport restore(ProjectBlobSubject& processor, const juce::XmlElement& document,
                      std::int64_t budgetBytes)
{
    const auto prepared = prepareRestore(processor, document, budgetBytes);
    applyRestore(processor, *prepared);
    return prepared->report;
}
} // namespace HostState
