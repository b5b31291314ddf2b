#include "Library/IRDuplicateDetection.h"

#include <gtest/gtest.h>

namespace IRDuplicateDetectionTestsFile
{
namespace
{
struct PathCase
{
    const char* path;
    const char* sampleRate;
    const char* bitDepth;
    const char* normalizedPath;
};

const PathCase pathCases[] = {
    {"/IRs/Cab A/44.1kHz/24bit/SM57.wav", "44.1", "24bit", "IRs/Cab A/SM57.wav"},
    {"/IRs/Cab A/96kHz/24bit/SM57.wav", "96", "24bit", "IRs/Cab A/SM57.wav"},
    // The full-hertz table is tried first.
    {"/IRs/Cab A/192000/SM57.wav", "192000", "", "IRs/Cab A/SM57.wav"},
    {"/IRs/SM57 44100 take 2/SM57.wav", "44100", "", "IRs/SM57.wav"},
    // A short rate counts only next to "hz"; "24 bit" with a blank is no depth.
    {"/IRs/Cab A/48k/SM57.wav", "", "", "IRs/Cab A/48k/SM57.wav"},
    {"/IRs/Cab A/44.1k/24 bit/SM57.wav", "", "", "IRs/Cab A/44.1k/24 bit/SM57.wav"},
    // Our own pack states short rates without "Hz".
    {"/Tarnel Digital Demo IR Pack/Cab A/48k/SM57.wav", "48", "",
     "Tarnel Digital Demo IR Pack/Cab A/SM57.wav"},
    // Three levels are searched; the normalised path looks further.
    {"/Pack/48kHz/Cabs/V30/Mics/SM57.wav", "", "", "Pack/Cabs/V30/Mics/SM57.wav"},
    // The file name is never examined and always kept.
    {"/IRs/Cab A/44.1kHz/SM57_48kHz.wav", "44.1", "", "IRs/Cab A/SM57_48kHz.wav"},
    // Case is ignored when matching and kept in the result; the nearest folder wins per property.
    {"/IRs/16BIT/Cab/88.2KHZ 32-Bit/V30.wav", "88.2", "32-bit", "IRs/Cab/V30.wav"},
    {"/IRs/96kHz/Cab/24-bit/V30.wav", "96", "24-bit", "IRs/Cab/V30.wav"},
    {"SM57.wav", "", "", "SM57.wav"},
    {"/SM57.wav", "", "", "SM57.wav"},
    {"", "", "", ""},
    // Twelve folders: only the last ten components are kept.
    {"/f1/f2/f3/f4/f5/f6/f7/f8/f9/f10/f11/f12/IR.wav", "", "", "f4/f5/f6/f7/f8/f9/f10/f11/f12/IR.wav"},
    {"/f1/f2/f3/f4/f5/f6/f7/f8/96kHz/f10/f11/f12/IR.wav", "", "", "f4/f5/f6/f7/f8/f10/f11/f12/IR.wav"},
};

class IRDuplicateDetectionPathTest : public ::testing::TestWithParam<PathCase>
{
};
} // namespace

TEST_P(IRDuplicateDetectionPathTest, FindsPatternsAndNormalisedPath)
{
    const auto& c = GetParam();
    const auto pattern = IRDuplicateDetection::extractPatternFromPath(c.path, 3);

    EXPECT_EQ(pattern.sampleRatePattern, juce::String(c.sampleRate));
    EXPECT_EQ(pattern.bitDepthPattern, juce::String(c.bitDepth));
    EXPECT_EQ(pattern.hasSampleRate, pattern.sampleRatePattern.isNotEmpty());
    EXPECT_EQ(pattern.hasBitDepth, pattern.bitDepthPattern.isNotEmpty());
    EXPECT_EQ(IRDuplicateDetection::getNormalizedPath(c.path), juce::String(c.normalizedPath));
}

INSTANTIATE_TEST_SUITE_P(Paths, IRDuplicateDetectionPathTest, ::testing::ValuesIn(pathCases));

TEST(IRDuplicateDetectionTest, FolderNamesFollowThePatternTables)
{
    struct Case
    {
        const char* component;
        bool packRule;
        const char* sampleRate;
        const char* bitDepth;
    };
    const Case cases[] = {
        {"48kHz", false, "48", ""},        {"48k", false, "", ""},        {"48k", true, "48", ""},
        {"176.4 kHz", false, "176.4", ""}, {"88200", false, "88200", ""}, {"16-BIT", false, "", "16-bit"},
        {"Mix 24bit", false, "", "24bit"}, {"V30", true, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.component);
        const auto pattern = IRDuplicateDetection::analyzePathComponent(c.component, c.packRule);
        EXPECT_EQ(pattern.sampleRatePattern, juce::String(c.sampleRate));
        EXPECT_EQ(pattern.bitDepthPattern, juce::String(c.bitDepth));
    }
}
} // namespace IRDuplicateDetectionTestsFile
