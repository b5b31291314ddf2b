/*
 * Turns dragged list rows into XML text and such text back into typed entry trees. The writer
 * copies rows under one root and serialises it; the reader checks the text as a whole, then
 * rebuilds an entry from each matching child by reading named attributes one at a time. An unknown
 * attribute or nested child is therefore lost on the way.
 */
#include "UI/Common/DraggedImpulses.h"

#include "State/IRPropertyIds.h"
#include "td_base/UntrustedXml.h"

namespace
{
juce::String cappedDragText(const juce::String& text)
{
    return text.length() > DraggedImpulses::maxTextLength ? text.substring(0, DraggedImpulses::maxTextLength)
                                                          : text;
}

bool dragFlag(const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed == "1" || trimmed.equalsIgnoreCase("true");
}

// Zero stands for both missing and unacceptable values. A fraction is cut, so with a maximum of 64
// a parsed 2.7 gives 2 and a parsed 65 gives 0.
int dragInteger(const juce::String& text, int maximum)
{
    // The range is tested before the cast, because converting an out-of-range double to int is
    // undefined.
    if (const auto value = UntrustedXml::parseNumber(text); value && *value >= 0.0 && *value <= maximum)
        return static_cast<int>(*value);
    return 0;
}

// An invalid tree tells parse to leave this child out. Only the path can cause that; other
// unusable values fall back to a default and the entry is kept.
juce::ValueTree readDraggedEntry(const juce::XmlElement& element)
{
    using namespace IRPropertyIds;
    const auto path = cappedDragText(element.getStringAttribute(FilepathId.toString()));
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return {};

    juce::ValueTree entry(EntryId);
    for (const auto& id : {NameId, FilepathId, FilepathHashId, CreatorId, CollectionId})
        entry.setProperty(id, cappedDragText(element.getStringAttribute(id.toString())), nullptr);

    double rate = 0.0;
    if (const auto value = UntrustedXml::parseNumber(element.getStringAttribute(SampleRateId.toString()));
        value && *value > 0.0 && *value <= 10'000'000.0)
        rate = *value;
    entry.setProperty(SampleRateId, rate, nullptr);
    entry.setProperty(BitDepthId, dragInteger(element.getStringAttribute(BitDepthId.toString()), 64),
                      nullptr);
    entry.setProperty(NumChannelsId, dragInteger(element.getStringAttribute(NumChannelsId.toString()), 64),
                      nullptr);
    entry.setProperty(InfoUrlId, cappedDragText(element.getStringAttribute(InfoUrlId.toString())), nullptr);
    entry.setProperty(FavouriteId, dragFlag(element.getStringAttribute(FavouriteId.toString())), nullptr);
    // A missing attribute takes the default here, while one that is present but empty gets through
    // and is replaced on the next line, so both end as "-1".
    auto loaded = cappedDragText(element.getStringAttribute(LoadedSlotId.toString(), "-1"));
    entry.setProperty(LoadedSlotId, loaded.isEmpty() ? juce::String("-1") : loaded, nullptr);
    entry.setProperty(ContentHashId, cappedDragText(element.getStringAttribute(ContentHashId.toString())),
                      nullptr);
    entry.setProperty(DuplicateVariantId, dragFlag(element.getStringAttribute(DuplicateVariantId.toString())),
                      nullptr);
    entry.setProperty(UnavailableId, dragFlag(element.getStringAttribute(UnavailableId.toString())), nullptr);
    return entry;
}
} // namespace

namespace DraggedImpulses
{
juce::var makeDescription(const juce::Array<juce::ValueTree>& rows)
{
    juce::ValueTree root(IRPropertyIds::DraggedImpulsesId);
    // The limit counts children added, not rows visited, so an invalid row does not use up a
    // place. Each row is copied because a tree node can have only one parent.
    for (int index = 0; index < rows.size() && root.getNumChildren() < maxEntries; ++index)
        if (rows[index].isValid())
            root.appendChild(rows[index].createCopy(), nullptr);
    if (auto xml = root.createXml())
        return xml->toString();
    return {};
}

std::optional<juce::Array<juce::ValueTree>> parse(const juce::var& description)
{
    if (!description.isString())
        return std::nullopt;
    const auto text = description.toString().toStdString();
    auto parsed = UntrustedXml::parse(text.data(), text.size(), IRPropertyIds::DraggedImpulsesId.toString(),
                                      maxDescriptionBytes);
    if (parsed.document == nullptr)
        return std::nullopt;

    juce::Array<juce::ValueTree> entries;
    for (auto* child : parsed.document->getChildIterator())
    {
        if (entries.size() >= maxEntries)
            break;
        if (!child->hasTagName(IRPropertyIds::EntryId.toString()))
            continue;
        if (auto entry = readDraggedEntry(*child); entry.isValid())
            entries.add(entry);
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}
} // namespace DraggedImpulses
