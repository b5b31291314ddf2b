#pragma once

#include "TD_core/JuceIdentifierHash.h"
#include "td_tooltips/TooltipIds.h"
#include "td_tooltips/XmlSerializable.h"

#include <unordered_map>

namespace TarnelDigital::Tooltips
{
using JuceIdentifierHash = TarnelDigital::JuceIdentifierHash;

// One text of a tooltip entry in one language. It remembers the name of the element it was read
// from and writes itself back under that name ("Text" until it has been read).
class TextNode : public XmlSerializable
{
public:
    std::unique_ptr<juce::XmlElement> serialize() const override;
    void deserialize(const juce::XmlElement& xml) override;
    juce::String getTagName() const override { return tagName.toString(); }

    juce::Identifier languageId;
    juce::String value;
    juce::Identifier tagName{kTextNode};
};

// The texts of one tooltip, one entry per language.
class TooltipNode : public XmlSerializable, public Translatable
{
public:
    class Entry : public XmlSerializable
    {
    public:
        std::unique_ptr<juce::XmlElement> serialize() const override;
        void deserialize(const juce::XmlElement& xml) override;
        juce::String getTagName() const override { return kTooltipEntry; }

        juce::Identifier languageId;
        TextNode displayName;
        TextNode description;
        TextNode accessibilityDescription;
    };

    std::unique_ptr<juce::XmlElement> serialize() const override;
    void deserialize(const juce::XmlElement& xml) override;
    juce::String getTagName() const override { return kTooltipNode; }
    std::vector<juce::Identifier> getLanguageIds() const override;

    juce::Identifier id;
    std::unordered_map<juce::Identifier, Entry, JuceIdentifierHash> entries;
};

// The tooltip table: tooltip id -> texts. Reading never fails: elements of the wrong name are left
// alone or skipped, missing attributes read as empty, and of two tooltips with one id (or two
// entries with one language) the first counts.
class LocalizationTree : public XmlSerializable, public Translatable
{
public:
    std::unique_ptr<juce::XmlElement> serialize() const override;
    void deserialize(const juce::XmlElement& xml) override;
    juce::String getTagName() const override { return kLocalizationTree; }

    // The language ids of the first tooltip (every tooltip of our table has the same languages).
    std::vector<juce::Identifier> getLanguageIds() const override;

    // The Description of that tooltip in that language; empty when the table has neither.
    juce::String getDescription(const juce::Identifier& tooltipId, const juce::Identifier& languageId) const;

    std::unordered_map<juce::Identifier, TooltipNode, JuceIdentifierHash> tooltips;
};
} // namespace TarnelDigital::Tooltips
