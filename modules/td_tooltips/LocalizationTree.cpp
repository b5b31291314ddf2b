/*
 * Reads the tooltip table from XML, writes it back and looks texts up in it. LocalizationTree
 * hands each tooltip element to a TooltipNode, which hands each language element to an Entry,
 * which fills its three TextNodes; serialize() goes down the same levels. The maps are keyed by
 * identifier and unordered, so elements may be written in another order than they were read.
 */
#include "td_tooltips/LocalizationTree.h"

namespace TarnelDigital::Tooltips
{
namespace
{
juce::Identifier identifierAttribute(const juce::XmlElement& xml, const char* name)
{
    const auto text = xml.getStringAttribute(name);
    // JUCE does not accept an empty string as an identifier, so a missing or empty attribute
    // becomes the null identifier.
    return text.isEmpty() ? juce::Identifier() : juce::Identifier(text);
}
} // namespace

juce::StringArray Translatable::getAvailableLanguages() const
{
    juce::StringArray names;
    const auto& known = languageIdsToNamesMap();
    for (const auto& id : getLanguageIds())
        if (const auto found = known.find(id.toString()); found != known.end())
            names.add(found->second);
    return names;
}

std::unique_ptr<juce::XmlElement> TextNode::serialize() const
{
    // Entry::deserialize() recognises its texts by element name, so a node filled by hand needs
    // its tagName set to one of those names before it is written.
    auto xml = std::make_unique<juce::XmlElement>(tagName);
    xml->setAttribute(kLanguageId, languageId.toString());
    xml->setAttribute(kValue, value);
    return xml;
}

void TextNode::deserialize(const juce::XmlElement& xml)
{
    tagName = xml.getTagName();
    languageId = identifierAttribute(xml, kLanguageId);
    value = xml.getStringAttribute(kValue);
}

std::unique_ptr<juce::XmlElement> TooltipNode::Entry::serialize() const
{
    auto xml = std::make_unique<juce::XmlElement>(kTooltipEntry);
    xml->setAttribute(kLanguageId, displayName.languageId.toString());
    // addChildElement() takes ownership of the raw pointer, hence the release().
    for (const auto* text : {&displayName, &description, &accessibilityDescription})
        if (auto child = text->serialize())
            xml->addChildElement(child.release());
    return xml;
}

void TooltipNode::Entry::deserialize(const juce::XmlElement& xml)
{
    if (!xml.hasTagName(kTooltipEntry))
        return;
    languageId = identifierAttribute(xml, kLanguageId);
    // The children may come in any order. If a name occurs twice, the later element overwrites the
    // earlier one, and a text with no element keeps what it held before.
    for (const auto* child : xml.getChildIterator())
    {
        if (child->hasTagName(kDisplayName))
            displayName.deserialize(*child);
        else if (child->hasTagName(kDescription))
            description.deserialize(*child);
        else if (child->hasTagName(kAccessibilityDescription))
            accessibilityDescription.deserialize(*child);
    }
}

std::unique_ptr<juce::XmlElement> TooltipNode::serialize() const
{
    auto xml = std::make_unique<juce::XmlElement>(kTooltipNode);
    xml->setAttribute(kId, id.toString());
    for (const auto& [language, entry] : entries)
        if (auto child = entry.serialize())
            xml->addChildElement(child.release());
    return xml;
}

void TooltipNode::deserialize(const juce::XmlElement& xml)
{
    if (!xml.hasTagName(kTooltipNode))
        return;
    id = identifierAttribute(xml, kId);
    // try_emplace() below keeps an entry that is already there, so without this a second read
    // would leave the old texts in place.
    entries.clear();
    for (const auto* child : xml.getChildWithTagNameIterator(kTooltipEntry))
    {
        Entry entry;
        entry.deserialize(*child);
        entries.try_emplace(entry.languageId, std::move(entry));
    }
}

std::vector<juce::Identifier> TooltipNode::getLanguageIds() const
{
    std::vector<juce::Identifier> ids;
    for (const auto& [language, entry] : entries)
        ids.push_back(entry.languageId);
    return ids;
}

std::unique_ptr<juce::XmlElement> LocalizationTree::serialize() const
{
    auto xml = std::make_unique<juce::XmlElement>(kLocalizationTree);
    for (const auto& [id, node] : tooltips)
        if (auto child = node.serialize())
            xml->addChildElement(child.release());
    return xml;
}

void LocalizationTree::deserialize(const juce::XmlElement& xml)
{
    if (!xml.hasTagName(kLocalizationTree))
        return;
    tooltips.clear();
    for (const auto* child : xml.getChildWithTagNameIterator(kTooltipNode))
    {
        TooltipNode node;
        node.deserialize(*child);
        // The key is read from the element again because node is moved from in the same call. Both
        // reads give the same id.
        tooltips.try_emplace(identifierAttribute(*child, kId), std::move(node));
    }
}

std::vector<juce::Identifier> LocalizationTree::getLanguageIds() const
{
    // begin() of an empty map must not be dereferenced. The first tooltip is the first in the
    // map's own order, not in the document's.
    if (tooltips.empty())
        return {};
    return tooltips.begin()->second.getLanguageIds();
}

juce::String LocalizationTree::getDescription(const juce::Identifier& tooltipId,
                                              const juce::Identifier& languageId) const
{
    // find() adds nothing for an unknown id, where operator[] would insert an empty node and
    // cannot be used in a const method.
    const auto node = tooltips.find(tooltipId);
    if (node == tooltips.end())
        return {};
    const auto entry = node->second.entries.find(languageId);
    if (entry == node->second.entries.end())
        return {};
    return entry->second.description.value;
}
} // namespace TarnelDigital::Tooltips
