/*
 * Turns the plug-in's live state into one XML text and applies such a document back to it. Saving
 * works on copies of the slot trees, with each slot's audio embedded as text. Restoring first
 * replaces the parameters, then decodes embedded audio into the IR cache, and only afterwards
 * copies the slot properties into the live trees, since a changed digest sends an engine to the
 * cache. A map from digest to decoded IR lives for one restore and links decoding with the step in
 * which slots take their own references. Small helpers also search and extend parameter trees.
 */
#include "Processor/HostState.h"

#include "Common/UntrustedXml.h"

#include "IR/ContentHash.h"
#include "IR/IREncoding.h"
#include "Processor/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ParamIds.h"

#include <limits>
#include <map>

namespace ParamPresence
{
// Searches depth first, starting with the given node itself, and compares only the "id" property,
// so a match may sit at any depth and in a node of any type.
bool containsParam(const juce::ValueTree& tree, const juce::String& parameterId)
{
    if (tree[juce::Identifier("id")].toString() == parameterId)
        return true;
    for (const auto& child : tree)
        if (containsParam(child, parameterId))
            return true;
    return false;
}

// The tree is taken by value, but a ValueTree is a handle to shared data, so the caller's tree
// gains the new entry. A parameter that is already present keeps its saved value.
void injectMissingParam(juce::ValueTree tree, const juce::String& parameterId, float value)
{
    if (containsParam(tree, parameterId))
        return;

    // Accepts either the parameter tree itself or a parent that holds it as a direct child; with
    // neither, nothing is added.
    auto target = tree.hasType(ApplicationState::ParametersId)
                      ? tree
                      : tree.getChildWithName(ApplicationState::ParametersId);
    if (!target.isValid())
        return;

    juce::ValueTree param("PARAM");
    param.setProperty("id", parameterId, nullptr);
    param.setProperty("value", static_cast<double>(value), nullptr);
    target.appendChild(param, nullptr);
}
} // namespace ParamPresence

namespace HostState
{
namespace
{
const juce::Identifier unavailableId{"Unavailable"};

// The audio a slot plays: its own reference first, the shared cache only as a fallback.
std::shared_ptr<const IRCache::CachedIR> audioOf(PluginProcessor& processor, ImpulseState& slot)
{
    // The digest decides first: a slot that names no IR yields no audio, even if it still holds a
    // reference to one.
    const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
    if (digest.isEmpty())
        return nullptr;
    if (auto own = slot.getCurrentIR())
        return own;
    return processor.irCache != nullptr ? processor.irCache->get(digest) : nullptr;
}

// createCopy is deep, so the edits below leave the live slot alone. The embedded audio lets a
// restore refill the cache without reading the IR's file.
juce::ValueTree copyForSaving(PluginProcessor& processor, ImpulseState& slot)
{
    auto copy = slot.getState().createCopy();
    auto info = copy.getChildWithName(ImpulseState::InfoId);
    if (!info.isValid())
        return copy;

    // The spectrum can be computed again from the audio, and restore does request that, so it
    // would only enlarge the blob.
    info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
    if (auto audio = audioOf(processor, slot))
    {
        const auto text = IREncoding::encodeBufferToBase64(audio->buffer, audio->sampleRate);
        if (text.isNotEmpty())
            info.setProperty(ImpulseState::ImpulseDataId, text, nullptr);
    }
    return copy;
}

// Writes the form that XmlElement::getBoolAttribute reads back, where a leading "1" counts as true
// and "0" as false.
juce::String boolText(bool value)
{
    return value ? "1" : "0";
}

// The embedded audio of one saved slot: checked, decoded and put into the cache under the digest of
// the slot's own path, whatever digest the blob claims, so a blob can never replace the audio that
// another slot or instance plays under a different path. Returns the refusal reason, if any.
juce::String restoreEmbeddedAudio(PluginProcessor& processor, juce::ValueTree info,
                                  std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>>& restored)
{
    if (!info.isValid())
        return {};

    // The info tree shares its data with the caller's saved tree. Taking the audio text out here,
    // before the properties are copied onward, keeps the bulky text out of the live state.
    const auto data = info[ImpulseState::ImpulseDataId].toString();
    info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
    info.removeProperty(ImpulseState::SpectrumDataId, nullptr);

    const auto path = info[ImpulseState::FilepathId].toString();
    const auto claimedDigest = info[ImpulseState::FilepathHashId].toString();
    // A slot without a digest or without embedded audio is no refusal: it returns an empty reason
    // and adds nothing to the map.
    if (claimedDigest.isEmpty() || data.isEmpty())
        return {};

    const auto digest = path.isNotEmpty() ? ContentHash::hashPath(path) : claimedDigest;
    info.setProperty(ImpulseState::FilepathHashId, digest, nullptr);

    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    if (const auto result = IREncoding::decodeBase64ToBuffer(data, buffer, sampleRate); result.failed())
    {
        // The name has to be read before the loop blanks it, since the refusal message uses it.
        // The blank digest later makes adoptRestoredAudio drop the slot's held IR, while the path
        // property stays as saved.
        const auto name = info[ImpulseState::NameId].toString();
        for (const auto& id :
             {ImpulseState::NameId, ImpulseState::FilepathHashId, ImpulseState::ContentHashId})
            info.setProperty(id, juce::String(), nullptr);
        info.setProperty(unavailableId, true, nullptr);
        return (name.isNotEmpty() ? name : juce::String("An IR")) + ": " + result.getErrorMessage();
    }

    // The map keeps its own reference to what the cache returns, so the IR stays alive until the
    // slots adopt it, even if the cache lets the entry go. Two slots with the same path share one
    // key, and the one decoded last is what both adopt.
    if (processor.irCache != nullptr)
        restored[digest] = processor.irCache->put(digest, std::move(buffer), sampleRate);
    return {};
}

// Live children are matched to saved ones by their "Index" (and type) at every depth; the matched
// trees take the saved properties.
void updateExistingChildrenAndProperties(juce::ValueTree live, const juce::ValueTree& saved)
{
    // copyPropertiesFrom also removes live properties that the saved tree lacks, so the live node
    // ends up with exactly the saved set. Children are not touched by it: live ones without a
    // saved partner keep their state, and saved ones without a live partner are passed over.
    live.copyPropertiesFrom(saved, nullptr);
    for (const auto& savedChild : saved)
    {
        for (auto liveChild : live)
        {
            // XML gives the saved Index as text, but var compares text with numbers by their text
            // form, so "2" matches 2. If neither child has an Index, both read as void and are
            // equal, which leaves the type alone to decide.
            if (liveChild.getType() == savedChild.getType() &&
                liveChild[ImpulseState::IndexId] == savedChild[ImpulseState::IndexId])
            {
                updateExistingChildrenAndProperties(liveChild, savedChild);
                break;
            }
        }
    }
}

// The parameter state binds every child that carries an "id" when its tree is replaced, whatever the
// child's type, and the last one bound wins: the "Metadata" marks (which name "enabled" and "input")
// would reset those two parameters to their defaults. Putting every other child before the
// parameters lets each parameter end up bound to, and restored from, its own "PARAM" child.
juce::ValueTree withParametersLast(const juce::ValueTree& saved)
{
    // Both passes keep the document order within their group: PARAM a, Metadata, PARAM b becomes
    // Metadata, PARAM a, PARAM b. The children are copied because a ValueTree node can have only
    // one parent.
    const juce::Identifier paramType("PARAM");
    juce::ValueTree ordered(saved.getType());
    ordered.copyPropertiesFrom(saved, nullptr);
    for (const auto& child : saved)
        if (!child.hasType(paramType))
            ordered.appendChild(child.createCopy(), nullptr);
    for (const auto& child : saved)
        if (child.hasType(paramType))
            ordered.appendChild(child.createCopy(), nullptr);
    return ordered;
}

// Runs after the saved properties have reached the slot, so the digest read here is the restored
// one; digestBefore is the one the slot named before that.
void adoptRestoredAudio(ImpulseState& slot,
                        const std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>>& restored,
                        const juce::String& digestBefore)
{
    const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
    const auto found = restored.find(digest);
    if (found == restored.end())
    {
        // An empty digest means no IR or a refused one, so the held reference is released. A
        // digest that is named but has no decoded audio in the map is left alone here.
        if (digest.isEmpty())
            slot.setCurrentIR(nullptr);
        return;
    }
    slot.setCurrentIR(found->second);
    // Writing an equal value to a ValueTree property sends no change message, so audio replaced
    // under the same digest has to be announced explicitly. The new IR is set first, so that
    // whoever reacts finds it in place. With a different digest, the property change itself is the
    // signal.
    if (digest == digestBefore)
        slot.notifyAudioReplaced();
}
} // namespace

juce::String save(PluginProcessor& processor)
{
    auto& app = processor.getApplicationState();
    juce::XmlElement root(rootTag);

    auto* parameters = root.createNewChildElement("Parameters");
    if (auto xml = app.getParameterState().copyState().createXml())
        parameters->addChildElement(xml.release());

    if (app.getImpulses().isValid())
    {
        // Builds a fresh parent with the live properties and appends the edited slot copies in
        // index order; the live slots already have a parent and could not be appended here.
        juce::ValueTree impulses(ApplicationState::ImpulsesId);
        impulses.copyPropertiesFrom(app.getImpulses(), nullptr);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            impulses.appendChild(copyForSaving(processor, app.getSlot(i)), nullptr);
        root.addChildElement(impulses.createXml().release());
    }

    auto* audition = root.createNewChildElement("AuditionSlot");
    audition->addChildElement(copyForSaving(processor, app.getAuditionSlot()).createXml().release());

    const auto runtime = app.getRuntime();
    root.createNewChildElement("RoutingState")
        ->setAttribute("stereo", boolText(runtime.getProperty(ApplicationState::RoutingIsStereoId, true)));
    root.createNewChildElement("CalibrationState")->setAttribute("complete", boolText(false));

    auto* browsing = root.createNewChildElement("BrowsingState");
    browsing->setAttribute("selectedFolder", app.librarySelectedItem().get());
    browsing->setAttribute("displayedDirectory", app.displayedDirectory().get().getFullPathName());
    browsing->setAttribute("selectedListIR", app.selectedListIR().get());
    browsing->setAttribute("searchScope", app.searchScope().get());
    browsing->setAttribute("viewMode",
                           static_cast<int>(runtime.getProperty(ApplicationState::LibraryViewModeId, 0)));
    browsing->setAttribute("audition", boolText(runtime.getProperty(ApplicationState::AuditionId, false)));

    const auto [width, height] = app.getWindowSize();
    auto* editorSize = root.createNewChildElement("EditorSize");
    editorSize->setAttribute("Width", width);
    editorSize->setAttribute("Height", height);

    auto* metadata = root.createNewChildElement("PluginMetadata");
    metadata->setAttribute("version", "1.1.1");
    metadata->setAttribute("name", "VARO Studio");

    return root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Returns null for a null pointer or a size of zero or less. The sign has to be checked before the
// cast, since -1 would turn into the largest size_t.
std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return nullptr;

    // JUCE's parser trusts its text: cut UTF-8 sequences make it read past the end, and nested
    // unterminated processing instructions make it rescan for minutes. The guard refuses both.
    auto result = UntrustedXml::parse(data, static_cast<size_t>(sizeInBytes), rootTag,
                                      static_cast<size_t>(std::numeric_limits<int>::max()));
    // The document is a member of the result, not a local variable, so it is not moved implicitly,
    // and a unique_ptr cannot be copied.
    return std::move(result.document);
}

// Looks at direct children only and asks for both properties, whatever the child's type. A child
// with an "id" but no "value" is skipped.
std::vector<std::pair<juce::String, float>> collectParameterValues(const juce::ValueTree& parameters)
{
    std::vector<std::pair<juce::String, float>> values;
    for (const auto& child : parameters)
        if (child.hasProperty("id") && child.hasProperty("value"))
            values.emplace_back(child["id"].toString(), static_cast<float>(child["value"]));
    return values;
}

// Each section is optional, and a missing one leaves its part of the live state as it was. The
// returned list holds one line for each IR that failed to decode; such a failure does not stop the
// rest of the restore.
juce::StringArray restore(PluginProcessor& processor, const juce::XmlElement& document)
{
    auto& app = processor.getApplicationState();
    juce::StringArray refusals;
    std::map<juce::String, std::shared_ptr<const IRCache::CachedIR>> restored;

    if (auto* parametersXml = document.getChildByName("Parameters"))
    {
        if (auto* tree = parametersXml->getChildByName("PARAMETERS"))
        {
            const auto parameters = juce::ValueTree::fromXml(*tree);
            if (parameters.isValid())
            {
                // Has to be found out from the saved tree. When the blob has no such entry, the
                // switch is explicitly turned off after the replacement, so the result does not
                // depend on the parameter's default.
                const auto hadAutoAlign =
                    ParamPresence::containsParam(parameters, ParamIds::autoAlign.getParamID());
                app.getParameterState().replaceState(withParametersLast(parameters));
                if (!hadAutoAlign)
                    if (auto* autoAlign =
                            app.getParameterState().getParameter(ParamIds::autoAlign.getParamID()))
                        autoAlign->setValueNotifyingHost(0.0f);
            }
        }
    }

    // The tag is compared without regard to case, and the first match ends the loop, whether or
    // not it converts to a valid tree.
    for (auto* child : document.getChildIterator())
    {
        if (!child->getTagName().equalsIgnoreCase(ApplicationState::ImpulsesId.toString()))
            continue;

        auto saved = juce::ValueTree::fromXml(*child);
        if (!saved.isValid())
            break;

        // Decodes all slots before any live property changes. A new digest is posted to the engine
        // at once, and the engine then looks for that audio in the cache.
        for (auto slotTree : saved)
        {
            const auto reason =
                restoreEmbeddedAudio(processor, slotTree.getChildWithName(ImpulseState::InfoId), restored);
            if (reason.isNotEmpty())
                refusals.add(reason);
        }

        // Must be taken before the update below overwrites the digests; adoptRestoredAudio needs
        // the old ones to tell a replaced IR from a newly named one.
        std::vector<juce::String> digestsBefore;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            digestsBefore.push_back(app.getSlot(i).getInfo()[ImpulseState::FilepathHashId].toString());

        updateExistingChildrenAndProperties(app.getImpulses(), saved);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            adoptRestoredAudio(app.getSlot(i), restored, digestsBefore[static_cast<size_t>(i)]);

        // The saved spectrum data was removed from the slots during decoding, and the property
        // copy removed the live data too, so the spectra have to be made anew.
        app.regenerateSpectrumsForLoadedSlots();
        app.getMixerState().triggerAsyncUpdate();
        break;
    }

    if (auto* editorSize = document.getChildByName("EditorSize"))
    {
        // Text that is no number reads as 0, so a size such as 800 by 0 or a damaged attribute
        // leaves the window size unchanged.
        const auto width = editorSize->getStringAttribute("Width").getIntValue();
        const auto height = editorSize->getStringAttribute("Height").getIntValue();
        if (editorSize->hasAttribute("Width") && editorSize->hasAttribute("Height") && width > 0 &&
            height > 0)
            app.setWindowSize(width, height);
    }

    if (auto* auditionXml = document.getChildByName("AuditionSlot"); auditionXml != nullptr)
    {
        if (auto* first = auditionXml->getFirstChildElement())
        {
            auto saved = juce::ValueTree::fromXml(*first);
            if (saved.isValid())
            {
                auto& audition = app.getAuditionSlot();
                const auto savedInfo = saved.getChildWithName(ImpulseState::InfoId);
                // Uses the same map as the slots, so the audition slot can also adopt audio that
                // was embedded with one of them under the same digest. It runs before the copy
                // below because it edits savedInfo in place.
                const auto reason = restoreEmbeddedAudio(processor, savedInfo, restored);
                if (reason.isNotEmpty())
                    refusals.add(reason);

                const auto digestBefore = audition.getInfo()[ImpulseState::FilepathHashId].toString();
                audition.getState().copyPropertiesFrom(saved, nullptr);
                if (savedInfo.isValid() && audition.getInfo().isValid())
                    audition.getInfo().copyPropertiesFrom(savedInfo, nullptr);
                adoptRestoredAudio(audition, restored, digestBefore);

                const auto digest = audition.getInfo()[ImpulseState::FilepathHashId].toString();
                if (digest.isNotEmpty())
                {
                    app.generateSpectrumAsync(audition.getInfo(), digest);
                    // Comes after the parameters were restored, so an audition slot that names an
                    // IR ends up enabled whatever value the blob saved for that switch.
                    if (auto* enabled = audition.getEnabledParam())
                        enabled->setValueNotifyingHost(1.0f);
                }
            }
        }
    }

    if (auto* routing = document.getChildByName("RoutingState"))
    {
        ValueWrapper<bool> stereo(app.getRuntime(), ApplicationState::RoutingIsStereoId, nullptr, true);
        stereo.setValue(routing->getBoolAttribute("stereo", true));
    }

    if (auto* browsing = document.getChildByName("BrowsingState"))
    {
        // Empty text leaves the current value in place for these four settings, whereas the view
        // mode and the audition flag below are always written, with 0 and false when absent.
        if (const auto text = browsing->getStringAttribute("selectedFolder"); text.isNotEmpty())
            app.librarySelectedItem().setValue(text);
        // juce::File expects an absolute path, so relative text is filtered out before one is
        // constructed.
        if (const auto text = browsing->getStringAttribute("displayedDirectory");
            text.isNotEmpty() && juce::File::isAbsolutePath(text))
            app.displayedDirectory().setValue(juce::File(text));
        if (const auto text = browsing->getStringAttribute("selectedListIR"); text.isNotEmpty())
            app.selectedListIR().setValue(text);
        if (const auto text = browsing->getStringAttribute("searchScope"); text.isNotEmpty())
            app.searchScope().setValue(text);

        ValueWrapper<int> viewMode(app.getRuntime(), ApplicationState::LibraryViewModeId, nullptr, 0);
        viewMode.setValue(browsing->getStringAttribute("viewMode", "0").getIntValue());
        ValueWrapper<bool> audition(app.getRuntime(), ApplicationState::AuditionId, &app.getUndoManager(),
                                    false);
        audition.setValue(browsing->getBoolAttribute("audition", false));
    }

    // Comes last because the audition flag above is written through the undo manager. Clearing the
    // history keeps the user from undoing single steps of the restore or returning to edits made
    // before it.
    app.getUndoManager().clearUndoHistory();
    return refusals;
}
} // namespace HostState
