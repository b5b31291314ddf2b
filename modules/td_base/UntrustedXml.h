#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

// The one gate every XML document from outside the running process goes through before JUCE's
// parser sees it (project blobs, snapshots, presets, preferences, settings, device tables, store
// pages). JUCE's parser expands internal entities without limit, recurses once per nesting level and
// trusts its input to be well-formed UTF-8, so a document is checked first, in one linear pass:
//   - its size is within the caller's cap,
//   - it is valid UTF-8 (no cut or overlong sequences, no surrogates, no NUL),
//   - it declares nothing (`<!DOCTYPE`, `<!ENTITY` and every other `<!` form except comments and
//     CDATA are refused),
//   - it has no processing instruction inside an element (JUCE's parser loops for ever on one
//     followed by text),
//   - its elements nest no deeper than `maxDepth`,
//   - it has exactly one root element, and that root is the one the caller expects.
namespace UntrustedXml
{
// Deepest element nesting accepted. Our own documents nest a handful of levels.
inline constexpr int maxDepth = 32;

struct Result
{
    std::unique_ptr<juce::XmlElement> document; // null when the document was refused
    juce::String error;                         // one line saying why, when refused
};

Result parse(const void* data, size_t numBytes, const juce::String& expectedRoot, size_t maxBytes);

// Reads and parses a file. Anything but a regular file (folders, FIFOs, devices) and files larger
// than maxBytes are refused before a byte is read.
Result parseFile(const juce::File& file, const juce::String& expectedRoot, size_t maxBytes);

// True when the bytes are complete, well-formed UTF-8 without NUL characters.
bool isValidUtf8(const void* data, size_t numBytes);

// A decimal number from an attribute: optional sign, digits, optional fraction and exponent,
// surrounding white space allowed. Anything else, values that overflow a double, "inf" and "nan" are
// refused. Use this instead of juce::String::getDoubleValue / getIntValue on outside text.
std::optional<double> parseNumber(juce::StringRef text);

// Removes from a parsed document what no conversion further on may see: attributes written as numbers
// that overflow, are not finite or are whole numbers beyond 32 bits (JUCE's readers overflow on
// them), "PARAM" entries whose "value" does not fit a float, and JUCE's "base64:" attributes (the
// value tree decodes them with a byte count taken on trust). Returns how many were removed.
int removeUnreadableValues(juce::XmlElement& element);

// Removes the text between elements from a document whose format has only elements and attributes
// (project blobs, snapshots): nothing further on expects text there, and JUCE's own writers and
// child lookups trip over it. Returns how many text nodes were removed.
int removeTextNodes(juce::XmlElement& element);

// A whole number within [minimum, maximum] (a fraction or anything out of range is refused).
std::optional<int> parseInteger(juce::StringRef text, int minimum, int maximum);
} // namespace UntrustedXml
