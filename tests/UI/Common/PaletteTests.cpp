/*
 * Pins the interface's colour constants in two ways. One test compares each listed constant with a
 * literal ARGB value; the other reads the art generator's Python style file from the source tree,
 * collects its colour assignments into a map and compares them with their counterparts in the
 * code. A deliberate change to a shared colour therefore has to be made in the constant, in the
 * literal table and in the style file together.
 */
#include "UI/Common/VAROStyle.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace PaletteTestsFile
{
namespace
{
struct Entry
{
    // Printed when a comparison fails, since the colour value alone would not tell which row it
    // came from.
    const char* name;
    juce::Colour colour;
    juce::uint32 argb;
};

TEST(VAROStylePalette, EveryEntryHasItsValue)
{
    using namespace VAROStyle;
    // The values are written alpha first: 0xCCFFFFFF is white with alpha 0xCC, which is 204 of 255
    // or 80 % opaque.
    const Entry entries[] = {
        {"lightOffWhite", lightOffWhite, 0xFFAFAFAF},
        {"lightestText", lightestText, 0xCCFFFFFF},
        {"lightText", lightText, 0x99FFFFFF},
        {"midText", midText, 0x4CFFFFFF},
        {"brightOrangeText", brightOrangeText, 0xFFF36917},
        {"orangeText", orangeText, 0xFFDE521A},
        {"sliderBackground", sliderBackground, 0xFF413738},
        {"lightBackground", lightBackground, 0xFF4D4244},
        {"scrollBarTrack", scrollBarTrack, 0x54090E15},
        {"scrollBarThumb", scrollBarThumb, 0xFF434A5C},
        {"listSelected", listSelected, 0x3CCE3210},
        {"listSelectedText", listSelectedText, 0xFFD8ABA7},
        {"listText", listText, 0xFFA6B7D7},
        {"listAlternating", listAlternating, 0x1C010101},
        {"footerLabelText", footerLabelText, 0xFFC1D7EF},
        {"MeterColors::background", MeterColors::background, 0x80282E37},
        {"MeterColors::normal", MeterColors::normal, 0xFF80DBFA},
        {"MeterColors::clip", MeterColors::clip, 0xFFC00B09},
        {"MeterColors::tickMark", MeterColors::tickMark, 0x38FFFFFF},
        {"PopupStyle::background", PopupStyle::background, 0xFF1A1E26},
        {"PopupStyle::dialogBackground", PopupStyle::dialogBackground, 0xFF1E2230},
        {"PopupStyle::headerBackground", PopupStyle::headerBackground, 0xFF14171E},
        {"PopupStyle::border", PopupStyle::border, 0xFF4A5568},
        {"PopupStyle::divider", PopupStyle::divider, 0xFF2A2E38},
        {"PopupStyle::bodyText", PopupStyle::bodyText, 0xFFC0C8D8},
        {"PopupStyle::sectionLabel", PopupStyle::sectionLabel, 0xFFB0B8C8},
        {"PopupStyle::hintText", PopupStyle::hintText, 0xFFCCAA66},
        {"PopupStyle::primaryButton", PopupStyle::primaryButton, 0xFF2A4060},
        {"PopupStyle::primaryButtonHover", PopupStyle::primaryButtonHover, 0xFF3A5080},
        {"PopupStyle::secondaryButton", PopupStyle::secondaryButton, 0xFF2A2E38},
        {"PopupStyle::secondaryButtonHover", PopupStyle::secondaryButtonHover, 0xFF3A4050},
        {"PopupStyle::dangerButton", PopupStyle::dangerButton, 0xFF8B2020},
        {"PopupStyle::dangerButtonHover", PopupStyle::dangerButtonHover, 0xFFA52828},
        {"DevPalette::darkestBlue", DevPalette::darkestBlue, 0xFF172024},
        {"DevPalette::darkBlue", DevPalette::darkBlue, 0xFF1D253F},
        {"DevPalette::mediumBlue", DevPalette::mediumBlue, 0xFF3E5A91},
        {"DevPalette::lightBlue", DevPalette::lightBlue, 0xFF909FD9},
        {"DevPalette::brightBlue", DevPalette::brightBlue, 0xFF80DBFA},
        {"DevPalette::lightOrange", DevPalette::lightOrange, 0xFFD35842},
        {"DevPalette::darkOrange", DevPalette::darkOrange, 0xFFE34444},
        {"DevPalette::sliderGlow", DevPalette::sliderGlow, 0xFF5D68E2},
    };

    for (const auto& entry : entries)
        EXPECT_EQ(entry.colour.getARGB(), entry.argb) << entry.name;

    // Two names may carry one value and stay separate constants.
    EXPECT_EQ(PopupStyle::secondaryButton, PopupStyle::divider);
    // Comparing addresses shows that neither name is a reference to the other, so one can be given
    // a new value without changing its twin.
    EXPECT_NE(&PopupStyle::secondaryButton, &PopupStyle::divider);
    EXPECT_EQ(DevPalette::brightBlue, MeterColors::normal);

    // Replacing the alpha keeps red, green and blue exactly.
    const auto faded = brightOrangeText.withAlpha(static_cast<juce::uint8>(0x1F));
    // The cast to a byte in the call above selects the overload that takes alpha as 0 to 255; the
    // float overload expects 0 to 1. Here 0xFFF36917 becomes 0x1FF36917.
    EXPECT_EQ(faded.getARGB(), 0x1FF36917u);
}

// The artwork is drawn with the generator's palette; the code must draw with the same colours, or
// painted and pictured parts of one view would not match.
TEST(VAROStylePalette, MatchesTheArtworkPalette)
{
    // VARO_SOURCE_DIR must be defined by the build, and the source tree must still be there when
    // the test runs.
    const auto styleFile = juce::File(VARO_SOURCE_DIR).getChildFile("tools/art_generator/art/style.py");
    ASSERT_TRUE(styleFile.existsAsFile()) << styleFile.getFullPathName();

    // Holds 24-bit RGB values without alpha, keyed by the name used in the style file.
    std::map<std::string, juce::uint32> art;
    // Accepts only unindented names of capitals and underscores, set to a double-quoted colour of
    // six hex digits. The backslash before the closing quote matters: without it the bracket and
    // quote would end the raw string early.
    const std::regex assignment(R"(^([A-Z_]+)\s*=\s*"#([0-9A-Fa-f]{6})\")");
    for (const auto& line : juce::StringArray::fromLines(styleFile.loadFileAsString()))
    {
        // The match keeps iterators into the searched string, so the line is copied into a named
        // variable that lives as long as the match is read.
        std::smatch match;
        const auto text = line.toStdString();
        // A line reading BG = "#1A1E26" stores 0x1A1E26 under "BG". Other lines are skipped, and
        // if a name is assigned twice the later value wins.
        if (std::regex_search(text, match, assignment))
            art[match[1].str()] = static_cast<juce::uint32>(std::stoul(match[2].str(), nullptr, 16));
    }

    using namespace VAROStyle;
    // The names differ between the two sides, so the mapping is spelled out by hand. A colour
    // added to the style file is not compared until it gets a row here.
    const std::pair<const char*, juce::Colour> pairs[] = {
        {"BG", PopupStyle::background},
        {"DIALOG", PopupStyle::dialogBackground},
        {"HEADER", PopupStyle::headerBackground},
        {"BORDER", PopupStyle::border},
        {"DIVIDER", PopupStyle::divider},
        {"SCROLL", scrollBarThumb},
        {"PRIMARY", PopupStyle::primaryButton},
        {"PRIMARY_HOVER", PopupStyle::primaryButtonHover},
        {"LIST_TEXT", listText},
        {"FOOTER_TEXT", footerLabelText},
        {"SELECTED_TEXT", listSelectedText},
        {"ORANGE", brightOrangeText},
        {"ORANGE_DEEP", orangeText},
        {"BLUE_BRIGHT", MeterColors::normal},
        {"BLUE_LIGHT", DevPalette::lightBlue},
        {"BLUE_MID", DevPalette::mediumBlue},
        {"BLUE_DARK", DevPalette::darkBlue},
        {"DARKEST", DevPalette::darkestBlue},
        {"GLOW", DevPalette::sliderGlow},
        {"CLIP", MeterColors::clip},
    };

    for (const auto& [artName, colour] : pairs)
    {
        // Uses find because the index operator would insert a zero for an absent name and report a
        // wrong colour instead of a missing one. The assertion after it also stops the test before
        // the end iterator is dereferenced.
        const auto found = art.find(artName);
        ASSERT_NE(found, art.end()) << artName;
        // The mask drops the alpha that the style file's values lack: 0xFF1A1E26 is compared as
        // 0x1A1E26.
        EXPECT_EQ(found->second, colour.getARGB() & 0x00FFFFFFu) << artName;
    }
}
} // namespace
} // namespace PaletteTestsFile
