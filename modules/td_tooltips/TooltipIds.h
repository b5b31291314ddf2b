/*
 * Holds the element and attribute names that reading and writing the tooltip table have in common,
 * and the table that links language ids to the names shown to the user.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace TarnelDigital::Tooltips
{
// Element and attribute names of the tooltip table.
inline constexpr const char* kLocalizationTree = "LocalizationTree";
inline constexpr const char* kTooltipNode = "Tooltip"; // also the component property naming a tooltip id
inline constexpr const char* kTooltipEntry = "Entry";
inline constexpr const char* kTextNode = "Text";
inline constexpr const char* kDisplayName = "DisplayName";
inline constexpr const char* kDescription = "Description";
inline constexpr const char* kAccessibilityDescription = "AccessibilityDescription";
// Attribute names are matched with their case, so "ID" must stay in capitals.
inline constexpr const char* kId = "ID";
inline constexpr const char* kLanguageId = "LanguageID";
inline constexpr const char* kValue = "Value";

// Language ids and their display names.
inline constexpr const char* kEnglish = "en";
inline constexpr const char* kGerman = "de";
inline constexpr const char* kFrench = "fr";
inline constexpr const char* kSwedish = "sv";
inline constexpr const char* kEnglishName = "English";
inline constexpr const char* kGermanName = "Deutsch";
// The literal is split because a hex escape takes in every hex digit that follows: without the
// break, the "a" of "ais" would become part of \xa7.
inline constexpr const char* kFrenchName = "Fran\xc3\xa7"
                                           "ais";
inline constexpr const char* kSwedishName = "Svenska";

// Language id -> display name (UTF-8).
inline const std::map<juce::String, juce::String>& languageIdsToNamesMap()
{
    // Built once, on the first call, and shared afterwards. The French name needs fromUTF8()
    // because JUCE's plain char constructor expects ASCII.
    static const std::map<juce::String, juce::String> map{
        {kEnglish, kEnglishName},
        {kGerman, kGermanName},
        {kFrench, juce::String::fromUTF8(kFrenchName)},
        {kSwedish, kSwedishName},
    };
    return map;
}
} // namespace TarnelDigital::Tooltips
