/*
 * Takes snapshots of the slots, turns them into trees and back, and applies them to the live
 * slots. savedSlots and savedAudio hold the snapshot: save fills them from the live slots,
 * setState from a tree, getState reads them, and restore writes them to the slots. In a tree,
 * audio travels as text or, while a ScopedAudioCollector or ScopedRestoredAudio is in place on the
 * thread, as a position in a list. A process-wide table of texts spares repeated encoding and
 * decoding. The second memento carries the preset manager's metadata in the same four steps.
 */
#include "State/ImpulseStateMemento.h"

#include "IR/ContentHash.h"
#include "IR/IREncoding.h"
#include "State/ApplicationState.h"
#include "State/SavedSlotAudio.h"
#include "td_base/UntrustedXml.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// One pointer per thread, so a collector changes what getState does on the thread that made it and
// nowhere else.
thread_local ImpulseStateMemento::ScopedAudioCollector* currentCollector = nullptr;

// The text forms made lately, shared by every memento of the process: a switch hands one snapshot's
// IRs out as text and the other snapshot's memento takes them back, so the text of an IR still alive
// is known and need not be encoded or decoded again. Bounded by bytes and entries; holds no IR alive.
class KnownTexts
{
public:
    // The IR is matched by identity, not by its samples. It must not be null: an expired entry
    // also locks to null and would match, which is why textFor tests for null first.
    juce::String find(const std::shared_ptr<const IRCache::CachedIR>& ir)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& entry : entries)
            if (entry.ir.lock() == ir)
                return entry.text;
        return {};
    }

    std::shared_ptr<const IRCache::CachedIR> find(const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Texts handed around are shared copies of the one made here: the same characters in memory.
        for (const auto& entry : entries)
            if (entry.text.getCharPointer().getAddress() == text.getCharPointer().getAddress())
                if (auto ir = entry.ir.lock())
                    return ir;
        // The slower pass, for equal text held in other memory. The byte counts are compared
        // first, so texts of different length are not compared character by character. Entries
        // whose IR has gone are passed over.
        for (const auto& entry : entries)
            if (entry.text.getNumBytesAsUTF8() == text.getNumBytesAsUTF8() && entry.text == text)
                if (auto ir = entry.ir.lock())
                    return ir;
        return nullptr;
    }

    // Expired entries and an older entry for the same IR go out first, so an IR has at most one
    // text here. The new entry goes to the front, which keeps the list newest first and lets the
    // trimming below drop the oldest.
    void add(const std::shared_ptr<const IRCache::CachedIR>& ir, const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&ir](const Entry& entry)
                                     { return entry.ir.expired() || entry.ir.lock() == ir; }),
                      entries.end());
        entries.insert(entries.begin(), {ir, text});
        // Counts entries from the newest until one would break a limit. With texts of 100 MiB
        // each, two fit into the 256 MiB; the third would make 300, so it and the older ones go.
        std::int64_t bytes = 0;
        size_t kept = 0;
        while (kept < entries.size() && kept < maxEntries &&
               bytes + entries[kept].text.getNumBytesAsUTF8() <= static_cast<size_t>(maxBytes))
            bytes += static_cast<std::int64_t>(entries[kept++].text.getNumBytesAsUTF8());
        // The newest entry stays even when its text alone exceeds maxBytes and kept is 0.
        entries.resize(std::max<size_t>(kept, 1));
    }

    static KnownTexts& get()
    {
        static KnownTexts instance;
        return instance;
    }

private:
    struct Entry
    {
        std::weak_ptr<const IRCache::CachedIR> ir;
        juce::String text;
    };
    static constexpr size_t maxEntries = 24;
    static constexpr std::int64_t maxBytes = std::int64_t{256} << 20;
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Compares samples bit for bit, so 0.0 and -0.0 count as different. The format check comes first
// and also keeps memcmp within both buffers.
bool sameAudio(const IRCache::CachedIR& a, const IRCache::CachedIR& b)
{
    if (&a == &b)
        return true;
    if (a.sampleRate != b.sampleRate || a.buffer.getNumChannels() != b.buffer.getNumChannels() ||
        a.buffer.getNumSamples() != b.buffer.getNumSamples())
        return false;
    for (int c = 0; c < a.buffer.getNumChannels(); ++c)
        if (std::memcmp(a.buffer.getReadPointer(c), b.buffer.getReadPointer(c),
                        sizeof(float) * static_cast<size_t>(a.buffer.getNumSamples())) != 0)
            return false;
    return true;
}
thread_local ImpulseStateMemento::ScopedRestoredAudio* currentRestoredAudio = nullptr;

// Gives the first child whose index parses to the wanted number, or an invalid tree when there is
// none.
juce::ValueTree childWithIndex(const juce::ValueTree& parent, int index)
{
    for (const auto& child : parent)
        if (UntrustedXml::parseInteger(child[ImpulseState::IndexId].toString(), 0,
                                       ImpulseState::numSlots - 1) == index)
            return child;
    return {};
}

// A missing slot or INFO gives an empty string, because reading from an invalid tree yields an
// empty value; callers need no check of their own.
juce::String digestOf(const juce::ValueTree& slot)
{
    return slot.getChildWithName(ImpulseState::InfoId)[ImpulseState::FilepathHashId].toString();
}

// Every property of the saved INFO but its audio and spectrum, telling listeners only of changes.
void copyMetadataProperties(const juce::ValueTree& source, juce::ValueTree target)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto id = source.getPropertyName(i);
        if (id == ImpulseState::ImpulseDataId || id == ImpulseState::SpectrumDataId ||
            id == ImpulseStateMemento::AudioRefId)
            continue;
        target.setProperty(id, source[id], nullptr);
    }
}

// The live INFO takes exactly the saved INFO's properties.
void copyExactly(const juce::ValueTree& source, juce::ValueTree target)
{
    // Runs backwards because removing a property shifts the ones after it.
    for (int i = target.getNumProperties(); --i >= 0;)
        if (const auto id = target.getPropertyName(i); !source.hasProperty(id))
            target.removeProperty(id, nullptr);
    copyMetadataProperties(source, target);
}
} // namespace

// The collector in place before is kept and put back by the destructor, so scopes can nest, but
// they have to end in reverse order on the thread that opened them.
ImpulseStateMemento::ScopedAudioCollector::ScopedAudioCollector()
    : previous(currentCollector)
{
    currentCollector = this;
}

ImpulseStateMemento::ScopedAudioCollector::~ScopedAudioCollector()
{
    currentCollector = previous;
}

ImpulseStateMemento::ScopedRestoredAudio::ScopedRestoredAudio(const std::vector<Audio>& audioToUse)
    : audio(audioToUse)
    , previous(currentRestoredAudio)
{
    currentRestoredAudio = this;
}

ImpulseStateMemento::ScopedRestoredAudio::~ScopedRestoredAudio()
{
    currentRestoredAudio = previous;
}

ImpulseStateMemento::ImpulseStateMemento(ApplicationState& state, std::shared_ptr<IRCache> cache,
                                         bool restoreSelected)
    : applicationState(state)
    , irCache(std::move(cache))
    , restoreSelectedSlot(restoreSelected)
{
}

ImpulseStateMemento::Audio ImpulseStateMemento::getAudio(int slot) const
{
    const auto found = savedAudio.find(slot);
    return found != savedAudio.end() ? found->second : nullptr;
}

// The tree is copied, so later edits of the live slots leave the snapshot as it is, while the
// audio is shared by reference. A slot whose audio is neither held nor cached gets no entry, and
// restore searches for it again.
void ImpulseStateMemento::save()
{
    const auto impulses = applicationState.getImpulses();
    savedSlots = impulses.isValid() ? impulses.createCopy() : juce::ValueTree();
    savedAudio.clear();
    if (!savedSlots.isValid())
        return;

    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        auto& slot = applicationState.getSlot(i);
        const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
        if (digest.isEmpty())
            continue;
        // The slot is asked first because the cache may have evicted its IR. Asking by digest
        // keeps the saved tree from being paired with the IR of another file.
        auto audio = slot.getCurrentIRFor(digest);
        if (audio == nullptr && irCache != nullptr)
            audio = irCache->get(digest);
        if (audio != nullptr)
            savedAudio[i] = std::move(audio);
    }
}

juce::String ImpulseStateMemento::textFor(const Audio& audio)
{
    if (audio == nullptr)
        return {};
    if (auto known = KnownTexts::get().find(audio); known.isNotEmpty())
        return known;
    auto text = IREncoding::encodeBufferToBase64(audio->buffer, audio->sampleRate);
    if (text.isNotEmpty())
        KnownTexts::get().add(audio, text);
    return text;
}

// Ties a text obtained elsewhere to its IR, so that a later encode hands out that text without
// doing the work.
void ImpulseStateMemento::rememberText(const Audio& audio, const juce::String& text)
{
    if (audio != nullptr && text.isNotEmpty())
        KnownTexts::get().add(audio, text);
}

// The audio must not be null; getState skips such slots before calling. A failed encoding gives an
// empty text, which is not remembered, so the next call tries again.
juce::String ImpulseStateMemento::encode(const Audio& audio)
{
    if (auto known = KnownTexts::get().find(audio); known.isNotEmpty())
        return known;
    auto text = IREncoding::encodeBufferToBase64(audio->buffer, audio->sampleRate);
    if (text.isNotEmpty())
        KnownTexts::get().add(audio, text);
    return text;
}

ImpulseStateMemento::Audio ImpulseStateMemento::findEncoded(const juce::String& text) const
{
    return KnownTexts::get().find(text);
}

juce::ValueTree ImpulseStateMemento::getState()
{
    juce::ValueTree tree(TypeId);
    if (!savedSlots.isValid())
        return tree;

    // The references and texts written below go into this copy and stay out of savedSlots. A slot
    // without audio still goes out with its path and digest, by which setState or restore can look
    // for it.
    auto copy = savedSlots.createCopy();
    for (auto slot : copy)
    {
        auto info = slot.getChildWithName(ImpulseState::InfoId);
        if (!info.isValid())
            continue;
        info.removeProperty(ImpulseState::SpectrumDataId, nullptr);

        // Audio goes out only with a digest, since setState accepts a reference or a text only
        // from a slot that has one.
        const auto index = static_cast<int>(slot[ImpulseState::IndexId]);
        const auto audio =
            info[ImpulseState::FilepathHashId].toString().isNotEmpty() ? getAudio(index) : nullptr;
        if (audio == nullptr)
            continue;

        if (currentCollector != nullptr)
        {
            // The size before push_back is the position this audio is about to take: with two
            // collected already, the slot gets 2.
            info.setProperty(AudioRefId, static_cast<int>(currentCollector->audio.size()), nullptr);
            currentCollector->audio.push_back(audio);
        }
        else if (const auto text = encode(audio); text.isNotEmpty())
        {
            info.setProperty(ImpulseState::ImpulseDataId, text, nullptr);
        }
    }
    tree.appendChild(copy, nullptr);
    return tree;
}

// Replaces the snapshot and leaves the live slots to restore. Audio is sought first by reference
// into the restored list, then in the embedded text, then, for a slot without text, in the cache.
// A slot for which none is found keeps its metadata. A tree of another type or without children
// leaves the earlier snapshot in place.
void ImpulseStateMemento::setState(const juce::ValueTree& tree)
{
    if (!(tree.hasType(TypeId) || tree.hasType(LegacyFullId) || tree.hasType(LegacyLightweightId)) ||
        tree.getNumChildren() == 0)
        return;

    const auto source = tree.getChild(0);
    juce::ValueTree slots(source.getType());
    slots.copyPropertiesFrom(source, nullptr);

    std::map<int, Audio> audio;
    juce::StringArray refusals;
    // One allowance for the whole tree, five times the limit of a single IR; what each embedded
    // text uses is taken off before the next slot.
    auto budget = static_cast<std::int64_t>(ImpulseState::numSlots) * IRLimits::maxDecodedBytesPerIR;

    // Only the first slot tree for each index 0 to 4, so that no document makes this do more work.
    for (const auto& child : source)
    {
        if (!child.hasType(ImpulseState::ImpulseId))
            continue;
        const auto parsedIndex = UntrustedXml::parseInteger(child[ImpulseState::IndexId].toString(), 0,
                                                            ImpulseState::numSlots - 1);
        if (!parsedIndex || childWithIndex(slots, *parsedIndex).isValid())
            continue;
        const auto index = *parsedIndex;

        // Copied because a ValueTree can have only one parent. The index is then stored as the
        // parsed number, which getState reads back as an int.
        auto slot = child.createCopy();
        slot.setProperty(ImpulseState::IndexId, index, nullptr);
        slots.appendChild(slot, nullptr);

        auto info = slot.getChildWithName(ImpulseState::InfoId);
        if (!info.isValid())
            continue;
        const auto reference = info[AudioRefId].toString();
        // The number has meaning only within the list in place during this call, so it is dropped
        // even when unused. A reference that does not resolve falls through to the text or path.
        info.removeProperty(AudioRefId, nullptr);
        if (currentRestoredAudio != nullptr && reference.isNotEmpty())
        {
            const auto& restored = currentRestoredAudio->audio;
            const auto at = UntrustedXml::parseInteger(reference, 0, static_cast<int>(restored.size()) - 1);
            if (at && restored[static_cast<size_t>(*at)] != nullptr &&
                info[ImpulseState::FilepathHashId].toString().isNotEmpty())
            {
                info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
                info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
                audio[index] = restored[static_cast<size_t>(*at)];
                continue;
            }
        }

        const auto text = info[ImpulseState::ImpulseDataId].toString();
        const auto path = info[ImpulseState::FilepathId].toString();
        if (text.isNotEmpty() && info[ImpulseState::FilepathHashId].toString().isNotEmpty())
        {
            if (auto known = findEncoded(text))
            {
                // Audio this memento handed out itself: no need to decode it again.
                info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
                info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
                // The digest is worked out anew instead of being taken from the tree: from the
                // path if there is one, else from the samples.
                info.setProperty(ImpulseState::FilepathHashId,
                                 path.isNotEmpty()
                                     ? ContentHash::hashPath(path)
                                     : ContentHash::hashDecodedAudio(known->buffer, known->sampleRate),
                                 nullptr);
                audio[index] = std::move(known);
                continue;
            }

            auto taken = SavedSlotAudio::takeEmbedded(info, irCache.get(), budget);
            budget -= taken.bytes;
            if (taken.refusal.isNotEmpty())
                refusals.add(taken.refusal);
            if (taken.ir != nullptr)
            {
                // Remembered as it came in, so that the next getState can hand out the same text
                // without encoding.
                KnownTexts::get().add(taken.ir, text);
                audio[index] = std::move(taken.ir);
            }
            // Also reached when the text gave no IR: the cache lookup below is only for slots that
            // brought no text.
            continue;
        }

        info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
        info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
        // Without audio of its own, a slot names a file; its digest is always the digest of that path.
        if (path.isNotEmpty())
            info.setProperty(ImpulseState::FilepathHashId, ContentHash::hashPath(path), nullptr);

        // Read after the path digest may have been written above. Without a path, the digest from
        // the tree stands and serves for the cache lookup.
        const auto digest = info[ImpulseState::FilepathHashId].toString();
        if (digest.isEmpty())
            continue;
        if (irCache != nullptr)
            if (auto cached = irCache->get(digest))
                audio[index] = std::move(cached);
    }

    savedSlots = slots;
    savedAudio = std::move(audio);
    reportRefusals(refusals);
}

// Brings each live slot to its saved state, in one of four ways: the saved slot has no digest, its
// audio cannot be found, its digest equals the live one, or its digest differs. A slot that the
// snapshot lacks, or that has no INFO on either side, is left alone.
void ImpulseStateMemento::restore()
{
    if (!savedSlots.isValid())
        return;

    auto live = applicationState.getImpulses();
    juce::StringArray refusals;
    for (int index = 0; index < ImpulseState::numSlots; ++index)
    {
        const auto saved = childWithIndex(savedSlots, index);
        const auto savedInfo = saved.getChildWithName(ImpulseState::InfoId);
        auto& slot = applicationState.getSlot(index);
        auto liveInfo = slot.getInfo();
        if (!saved.isValid() || !savedInfo.isValid() || !liveInfo.isValid())
            continue;

        const auto savedDigest = savedInfo[ImpulseState::FilepathHashId].toString();
        const auto liveDigest = liveInfo[ImpulseState::FilepathHashId].toString();

        if (savedDigest.isEmpty())
        {
            // The IR reference goes before INFO changes, and copyExactly then also removes what
            // only the live INFO had, such as details of the earlier IR.
            slot.setCurrentIR(nullptr, {});
            copyExactly(savedInfo, liveInfo);
            continue;
        }

        const auto path = savedInfo[ImpulseState::FilepathId].toString();
        // Sought from the cheapest source to the dearest: the audio held here, the cache, then the
        // named file.
        auto audio = getAudio(index);
        if (audio == nullptr && irCache != nullptr)
            audio = irCache->get(savedDigest);
        // Set once the file gave its own reason for refusal, so that the slot is not reported a
        // second time below.
        bool reported = false;
        if (audio == nullptr && path.isNotEmpty())
        {
            auto taken = SavedSlotAudio::readNamedFile(savedInfo, irCache.get());
            if (taken.refusal.isNotEmpty())
            {
                refusals.add(taken.refusal);
                reported = true;
            }
            audio = std::move(taken.ir);
        }

        if (audio == nullptr)
        {
            // With neither cache nor path there was nowhere else to look, so nothing is reported:
            // the metadata is copied and the slot keeps its IR reference.
            if (irCache == nullptr && path.isEmpty())
            {
                copyMetadataProperties(savedInfo, liveInfo);
                continue;
            }
            // Neither held, nor cached, nor a readable file: the slot is empty and says so.
            if (!reported)
                refusals.add(savedInfo[ImpulseState::NameId].toString() + ": its audio is not available.");
            slot.setCurrentIR(nullptr, {});
            copyExactly(savedInfo, liveInfo);
            // Comes after copyExactly, which removes the live properties that the saved INFO
            // lacks.
            SavedSlotAudio::markUnavailable(liveInfo);
            continue;
        }

        // Kept so that a later getState can also hand out audio that was found only now, in the
        // cache or the file.
        savedAudio[index] = audio;
        // copyMetadataProperties never removes a property, so a mark left by an earlier restore
        // has to be taken off here.
        liveInfo.removeProperty(SavedSlotAudio::UnavailableId, nullptr);
        if (savedDigest == liveDigest)
        {
            // Writing an equal digest triggers no property change, so listeners are told directly,
            // and only when the samples differ. Restoring the same audio thus raises no notice of
            // replaced audio.
            copyMetadataProperties(savedInfo, liveInfo);
            if (const auto current = slot.getCurrentIRFor(savedDigest);
                current == nullptr || !sameAudio(*current, *audio))
            {
                slot.setCurrentIR(audio, savedDigest);
                slot.notifyAudioReplaced();
            }
            continue;
        }

        // The old spectrum goes before the new digest arrives; the new one is requested last, when
        // INFO already describes the restored IR.
        liveInfo.removeProperty(ImpulseState::SpectrumDataId, nullptr);
        // The slot holds the audio before the digest changes, so its engine finds it at once.
        slot.setCurrentIR(audio, savedDigest);
        copyMetadataProperties(savedInfo, liveInfo);
        applicationState.getSlotSpectra().generateAsync(liveInfo, savedDigest);
    }

    // Done after the loop, so the selection moves to a slot that already has its contents. A
    // number outside 0 to 4 leaves the live selection unchanged.
    if (restoreSelectedSlot && savedSlots.hasProperty(ApplicationState::SelectedImpulseId))
    {
        if (const auto selected = UntrustedXml::parseInteger(
                savedSlots[ApplicationState::SelectedImpulseId].toString(), 0, ImpulseState::numSlots - 1))
            live.setProperty(ApplicationState::SelectedImpulseId, *selected, nullptr);
    }

    reportRefusals(refusals);
}

// Compares path digests only, so slots that differ in name or other properties still match. A
// missing slot counts as one without a digest, and two of those are equal. Trees of the legacy
// types do not match.
bool ImpulseStateMemento::matches(const juce::ValueTree& tree)
{
    if (!tree.hasType(TypeId))
        return false;
    const auto other = tree.getChild(0);
    for (int index = 0; index < ImpulseState::numSlots; ++index)
        if (digestOf(childWithIndex(other, index)) != digestOf(childWithIndex(savedSlots, index)))
            return false;
    return true;
}

// Joins the reasons into one message, one per line, instead of posting one for each slot.
void ImpulseStateMemento::reportRefusals(const juce::StringArray& refusals)
{
    if (!refusals.isEmpty())
        applicationState.postErrorMessage("Some IRs could not be restored:\n" +
                                          refusals.joinIntoString("\n"));
}

PresetMetadataMemento::PresetMetadataMemento(ManagerLookup lookup)
    : presetManager(std::move(lookup))
{
}

// Without saved metadata the tree has no child. setState ignores such a tree, so the metadata it
// held before stays.
juce::ValueTree PresetMetadataMemento::getState()
{
    juce::ValueTree tree(TypeId);
    if (savedMetadata.isValid())
        tree.appendChild(savedMetadata.createCopy(), nullptr);
    return tree;
}

void PresetMetadataMemento::setState(const juce::ValueTree& tree)
{
    if (tree.isValid() && tree.getNumChildren() > 0)
        savedMetadata = tree.getChild(0).createCopy();
}

// The manager is looked up at each call and may be absent; the metadata saved before is then kept.
void PresetMetadataMemento::save()
{
    if (auto* manager = presetManager != nullptr ? presetManager() : nullptr)
        savedMetadata = manager->getState();
}

void PresetMetadataMemento::restore()
{
    if (auto* manager = presetManager != nullptr ? presetManager() : nullptr;
        manager != nullptr && savedMetadata.isValid())
        manager->setState(savedMetadata);
}
