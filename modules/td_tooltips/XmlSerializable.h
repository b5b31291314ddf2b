#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace TarnelDigital::Tooltips
{
// An object that reads itself from, and writes itself to, one XML element.
class XmlSerializable
{
public:
    virtual ~XmlSerializable() = default;

    // A new element owned by the caller, or none (a parent then adds nothing).
    virtual std::unique_ptr<juce::XmlElement> serialize() const = 0;
    virtual void deserialize(const juce::XmlElement& xml) = 0;
    virtual juce::String getTagName() const = 0;
};

// An object that holds texts in one or more languages.
class Translatable
{
public:
    virtual ~Translatable() = default;

    virtual std::vector<juce::Identifier> getLanguageIds() const = 0;

    // The display names of getLanguageIds(), in order; ids without a known name are skipped.
    virtual juce::StringArray getAvailableLanguages() const;
};
} // namespace TarnelDigital::Tooltips
