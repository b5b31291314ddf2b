/*
 * Works out from a file's path alone which sample rate and bit depth its folders name, and reduces
 * the path to a form that is the same for copies differing only in such folders. Both path
 * functions split the path from the file name upwards and test each folder with
 * analyzePathComponent. Whether the whole path passes isPackPath is settled first, because it
 * loosens that test for each folder. Matching is by substring on lower-cased text, and no state is
 * kept beyond the constant word lists.
 */
#include "Library/IRDuplicateDetection.h"

namespace IRDuplicateDetection
{
namespace
{
constexpr int maxNormalizedComponents = 10;

// The words that together name our own IR pack.
const juce::StringArray& getPackMarkerWords()
{
    static const juce::StringArray words{"tarnel", "digital", "demo"};
    return words;
}

// The order of the patterns decides, not their position in the name. Patterns must be lower case
// to match.
juce::String firstContained(const juce::String& lowerCaseName, const juce::StringArray& patterns)
{
    for (const auto& pattern : patterns)
        if (lowerCaseName.contains(pattern))
            return pattern;
    return {};
}

// The "/"-separated components of a path from its last one upwards, stopping at the root (an
// empty component) or after maxCount components.
juce::StringArray componentsFromEnd(const juce::String& path, int maxCount)
{
    juce::StringArray components;
    components.addTokens(path, "/", {});

    juce::StringArray fromEnd;
    for (int i = components.size(); --i >= 0 && fromEnd.size() < maxCount;)
    {
        if (components[i].isEmpty())
            break;
        fromEnd.add(components[i]);
    }
    return fromEnd;
}
} // namespace

const juce::StringArray& getFullHzPatterns()
{
    static const juce::StringArray patterns{"176400", "192000", "88200", "96000", "44100", "48000"};
    return patterns;
}

const juce::StringArray& getShortSampleRatePatterns()
{
    static const juce::StringArray patterns{"176.4", "44.1", "88.2", "192", "48", "96"};
    return patterns;
}

const juce::StringArray& getBitDepthPatterns()
{
    static const juce::StringArray patterns{"16-bit", "16bit", "24-bit", "24bit", "32-bit", "32bit"};
    return patterns;
}

bool isPackPath(const juce::String& path)
{
    const auto lowerCasePath = path.toLowerCase();
    for (const auto& word : getPackMarkerWords())
        if (!lowerCasePath.contains(word))
            return false;
    return true;
}

PathPattern analyzePathComponent(const juce::String& component, bool packRule)
{
    const auto name = component.toLowerCase();
    PathPattern result;

    result.sampleRatePattern = firstContained(name, getFullHzPatterns());
    // Short rates are digits that ordinary names contain too, so outside the pack they count only
    // beside "hz": "48 kHz" gives "48", "Room 48" gives nothing.
    if (result.sampleRatePattern.isEmpty() && (packRule || name.contains("hz")))
        result.sampleRatePattern = firstContained(name, getShortSampleRatePatterns());
    result.hasSampleRate = result.sampleRatePattern.isNotEmpty();

    result.bitDepthPattern = firstContained(name, getBitDepthPatterns());
    result.hasBitDepth = result.bitDepthPattern.isNotEmpty();
    return result;
}

PathPattern extractPatternFromPath(const juce::String& path, int maxLevels)
{
    const auto packRule = isPackPath(path);
    // The file name comes first and is skipped.
    const auto components = componentsFromEnd(path, juce::jmax(0, maxLevels) + 1);

    PathPattern result;
    // The folder nearest the file wins, separately for rate and depth: "/IRs/48 kHz/24-bit/a.wav"
    // with two levels gives "24-bit", then "48".
    for (int i = 1; i < components.size(); ++i)
    {
        const auto folder = analyzePathComponent(components[i], packRule);
        if (!result.hasSampleRate && folder.hasSampleRate)
        {
            result.sampleRatePattern = folder.sampleRatePattern;
            result.hasSampleRate = true;
        }
        if (!result.hasBitDepth && folder.hasBitDepth)
        {
            result.bitDepthPattern = folder.bitDepthPattern;
            result.hasBitDepth = true;
        }
    }
    return result;
}

juce::String getNormalizedPath(const juce::String& path)
{
    const auto packRule = isPackPath(path);
    // The limit counts folders dropped below as well.
    const auto components = componentsFromEnd(path, maxNormalizedComponents);

    juce::StringArray kept;
    for (int i = components.size(); --i >= 0;)
    {
        const auto isFileName = i == 0;
        if (!isFileName)
        {
            const auto pattern = analyzePathComponent(components[i], packRule);
            // The whole folder goes, other words included: "/IRs/Cab 96kHz/a.wav" becomes
            // "IRs/a.wav". A rate in the file name stays.
            if (pattern.hasSampleRate || pattern.hasBitDepth)
                continue;
        }
        kept.add(components[i]);
    }
    return kept.joinIntoString("/");
}
} // namespace IRDuplicateDetection
