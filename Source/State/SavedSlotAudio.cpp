/*
 * Turns the audio of a saved slot, embedded as text or named by a path, into decoded samples. Both
 * readers go the same way: check, decode, count the bytes, derive a digest and pass the buffer to
 * keep. A failure returns early with a refusal text and no audio, while a slot that names no audio
 * returns neither. Of the two readers, only takeEmbedded changes the INFO it is given.
 */
#include "State/SavedSlotAudio.h"

#include "IR/ContentHash.h"
#include "IR/IREncoding.h"
#include "IR/IRFileReader.h"
#include "State/ImpulseState.h"

#include <algorithm>

namespace SavedSlotAudio
{
namespace
{
juce::String describe(const juce::ValueTree& info)
{
    const auto name = info[ImpulseState::NameId].toString();
    return name.isNotEmpty() ? name : juce::String("An IR");
}

// Shared through the process-wide cache when there is one, held alone otherwise.
std::shared_ptr<const IRCache::CachedIR> keep(IRCache* cache, const juce::String& digest,
                                              juce::AudioBuffer<float> buffer, double sampleRate)
{
    if (cache != nullptr)
        return cache->put(digest, std::move(buffer), sampleRate);
    auto ir = std::make_shared<IRCache::CachedIR>();
    ir->buffer = std::move(buffer);
    ir->sampleRate = sampleRate;
    return ir;
}
} // namespace

void markUnavailable(juce::ValueTree info)
{
    if (!info.isValid())
        return;
    // The path stays, so the slot still records where its IR came from. The emptied FilepathHash
    // makes a later takeEmbedded return nothing for this INFO.
    for (const auto& id : {ImpulseState::NameId, ImpulseState::FilepathHashId, ImpulseState::ContentHashId})
        info.setProperty(id, juce::String(), nullptr);
    info.removeProperty(ImpulseState::SpectrumDataId, nullptr);
    info.setProperty(UnavailableId, true, nullptr);
}

Taken takeEmbedded(juce::ValueTree info, IRCache* cache, std::int64_t maxBytes)
{
    Taken taken;
    if (!info.isValid())
        return taken;

    // Copied out before the property goes. The removal comes ahead of the checks, so the tree
    // loses the bulky text on the early returns too.
    const auto data = info[ImpulseState::ImpulseDataId].toString();
    info.removeProperty(ImpulseState::ImpulseDataId, nullptr);
    info.removeProperty(ImpulseState::SpectrumDataId, nullptr);

    const auto path = info[ImpulseState::FilepathId].toString();
    // Without a FilepathHash the slot counts as empty, and leftover data is dropped without a
    // refusal.
    if (info[ImpulseState::FilepathHashId].toString().isEmpty() || data.isEmpty())
        return taken;

    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    // The caller's budget can only tighten the limit: a negative one becomes 0 and one above the
    // limit for a single IR is cut to it.
    if (const auto result = IREncoding::decodeBase64ToBuffer(
            data, buffer, sampleRate, std::clamp<std::int64_t>(maxBytes, 0, IRLimits::maxDecodedBytesPerIR));
        result.failed())
    {
        // Built before markUnavailable, which clears the name that describe reads.
        taken.refusal = describe(info) + ": " + result.getErrorMessage();
        markUnavailable(info);
        return taken;
    }

    // The size and the digest are both taken while the buffer still holds its samples; keep moves
    // them out.
    taken.bytes = IREncoding::decodedBytes(buffer.getNumChannels(), buffer.getNumSamples());
    const auto digest =
        path.isNotEmpty() ? ContentHash::hashPath(path) : ContentHash::hashDecodedAudio(buffer, sampleRate);
    info.setProperty(ImpulseState::FilepathHashId, digest, nullptr);

    taken.ir = keep(cache, digest, std::move(buffer), sampleRate);
    return taken;
}

Taken readNamedFile(const juce::ValueTree& info, IRCache* cache)
{
    Taken taken;
    const auto path = info[ImpulseState::FilepathId].toString();
    if (path.isEmpty())
        return taken;
    // juce::File expects an absolute path, so a relative one is refused before a File is made from
    // it.
    if (!juce::File::isAbsolutePath(path))
    {
        taken.refusal = describe(info) + ": the saved path is not a full path.";
        return taken;
    }

    const juce::File file(path);
    const auto opened = IRFileReader::openChecked(file);
    if (opened.reader == nullptr)
    {
        const auto reason = opened.reason.isNotEmpty() ? opened.reason : juce::String("could not be read.");
        taken.refusal = file.getFileName() + " " + reason;
        return taken;
    }

    juce::AudioBuffer<float> buffer;
    if (!IRFileReader::decode(*opened.reader, buffer))
    {
        taken.refusal = file.getFileName() + " could not be read as audio.";
        return taken;
    }

    const auto sampleRate = opened.reader->sampleRate;
    taken.bytes = IREncoding::decodedBytes(buffer.getNumChannels(), buffer.getNumSamples());
    // The same kind of key as takeEmbedded uses for a slot with a path, so both routes to one path
    // meet in one cache entry.
    const auto digest = ContentHash::hashPath(file.getFullPathName());
    taken.ir = keep(cache, digest, std::move(buffer), sampleRate);
    return taken;
}
} // namespace SavedSlotAudio
