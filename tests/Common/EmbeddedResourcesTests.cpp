#include "Common/EmbeddedResources.h"

#include <ResourceNameFixture.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <map>
#include <string>

namespace EmbeddedResourcesTestsFile
{
namespace
{
// Every embedded file the code asks for, by file name. Whoever makes code use a resource (by its
// BinaryData constant, its resource name or its file name) adds the file name here, so a missing or
// misnamed file fails this test rather than leaving a blank in the editor.
const char* const fileNamesInUse[] = {
    // Tooltip table and fonts
    "tooltips.xml",
    // Export dialog's device table
    "device-presets.xml",
    "Montserrat_Regular.ttf",
    "Montserrat_Medium.ttf",
    "Montserrat_Light.ttf",
    "Montserrat_Bold.ttf",
    "Montserrat-Italic.ttf",
    // Knob film strips
    "knob_mid_on.png",
    "knob_mid_on_bipolar.png",
    "knob_big.png",
    "knob_big_scale.png",
};

// The resource name the index gives a file name, or empty when no resource was made from it.
std::string resourceNameOf(const char* fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp(BinaryData::originalFilenames[i], fileName) == 0)
            return BinaryData::namedResourceList[i];
    return {};
}

// The generator's name hash: h * 31 + the byte read as a signed char, modulo 2^32.
std::uint32_t nameHash(const char* name)
{
    std::uint32_t h = 0;
    for (; *name != 0; ++name)
        h = 31u * h + static_cast<std::uint32_t>(static_cast<signed char>(*name));
    return h;
}
} // namespace

TEST(EmbeddedResources, EveryFileInUseIsEmbeddedAndRegistered)
{
    for (const auto* fileName : fileNamesInUse)
    {
        const auto resourceName = resourceNameOf(fileName);
        ASSERT_FALSE(resourceName.empty()) << fileName << " is not in the resource folder";
        int size = 0;
        const auto* data = BinaryData::getNamedResource(resourceName.c_str(), size);
        ASSERT_NE(data, nullptr) << fileName;
        EXPECT_GT(size, 0) << fileName;

        const auto entry = VARO::EmbeddedResources::get(fileName);
        EXPECT_EQ(entry.fileName, fileName);
        EXPECT_EQ(entry.data, data) << fileName;
        EXPECT_EQ(entry.size, size) << fileName;
    }
    EXPECT_EQ(resourceNameOf("Montserrat-Italic.ttf"), "MontserratItalic_ttf");
}

TEST(EmbeddedResources, EveryEmbeddedFileHasDataAndAFileName)
{
    ASSERT_GT(BinaryData::namedResourceListSize, 0);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];
        int size = 0;
        const auto* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_GT(size, 0) << name << " is an empty file";
        EXPECT_EQ(data[size], '\0') << name;
        EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename(name), BinaryData::originalFilenames[i]);
    }
}

TEST(EmbeddedResources, TheFontsAreMontserratTypefaces)
{
    const std::map<std::string, std::string> styles{{"Montserrat_Regular.ttf", "Regular"},
                                                    {"Montserrat_Medium.ttf", "Medium"},
                                                    {"Montserrat_Light.ttf", "Light"},
                                                    {"Montserrat_Bold.ttf", "Bold"},
                                                    {"Montserrat-Italic.ttf", "Italic"}};
    for (const auto& [fileName, style] : styles)
    {
        const auto entry = VARO::EmbeddedResources::get(fileName);
        const auto typeface =
            juce::Typeface::createSystemTypefaceFor(entry.data, static_cast<size_t>(entry.size));
        ASSERT_NE(typeface, nullptr) << fileName;
        // Static fonts name their weight either in the style or in the family ("Montserrat Light").
        EXPECT_TRUE(typeface->getName().startsWith("Montserrat")) << typeface->getName();
        EXPECT_TRUE((typeface->getName() + " " + typeface->getStyle()).contains(style))
            << fileName << ": " << typeface->getName() << " / " << typeface->getStyle();
    }
}

TEST(EmbeddedResources, TooltipTableReadsAsZeroTerminatedText)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource("tooltips_xml", size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::strlen(data), static_cast<size_t>(size));
    EXPECT_EQ(size, BinaryData::tooltips_xmlSize);
}

TEST(EmbeddedResources, LookupsMissCleanly)
{
    for (const char* name :
         {static_cast<const char*>(nullptr), "", "tooltips.xml", "Tooltips_xml", "nothing"})
    {
        int size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("Montserrat-Italic.ttf"), nullptr);
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("MontserratItalic_ttf"),
                 "Montserrat-Italic.ttf");

    const auto missing = VARO::EmbeddedResources::get("no such file.png");
    EXPECT_TRUE(missing.fileName.isEmpty());
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.data, nullptr);

    const auto otherNamespace = Binaries::getResource("tooltips.xml", "OtherData");
    EXPECT_EQ(otherNamespace.data, nullptr);
    EXPECT_EQ(otherNamespace.size, 0);
}

TEST(EmbeddedResources, NameHashMatchesTheGeneratorAndNoTwoNamesCollide)
{
    EXPECT_EQ(nameHash("abc"), 96354u);
    EXPECT_EQ(nameHash("Pentagram_svg"), 1901386658u);
    EXPECT_EQ(nameHash("a\xc3\xa9"), 91239u);

    // The lookup compares hashes only, so any two names of the set that hash alike would shadow one
    // another.
    std::map<std::uint32_t, std::string> seen;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto [where, inserted] =
            seen.emplace(nameHash(BinaryData::namedResourceList[i]), BinaryData::namedResourceList[i]);
        EXPECT_TRUE(inserted) << BinaryData::namedResourceList[i] << " hashes like " << where->second;
    }

    // A different name with the same hash ("Mo" and "NP" add up alike) reaches the same resource,
    // which shows the generated lookup uses this very hash.
    ASSERT_EQ(nameHash("Montserrat_Bold_ttf"), nameHash("NPntserrat_Bold_ttf"));
    int size = 0;
    EXPECT_EQ(BinaryData::getNamedResource("NPntserrat_Bold_ttf", size), BinaryData::Montserrat_Bold_ttf);
    EXPECT_EQ(size, BinaryData::Montserrat_Bold_ttfSize);
}

TEST(EmbeddedResources, TheGeneratorManglesFileNamesIntoResourceNames)
{
    const std::map<std::string, std::string> expected{
        {"_3rd_Party_Box_png", "3rd_Party_Box.png"},
        {"Factory_Default_preset", "Factory Default.preset"},
        {"MontserratItalic_ttf", "Montserrat-Italic.ttf"},
        {"Pentagram_svg", "Pentagram.svg"},
        {"button_homehover_svg", "button_home=hover.svg"},
        {"devicepresets_xml", "device-presets.xml"},
        {"MainMenu_Icon_png", "MainMenu_Icon.png"},
        {"input_routing_dividergreyed_out_svg", "input_routing_divider=greyed_out.svg"},
        {"MainMenu_Icon_png2", "MainMenu_Icon.png"},
        {"switch_Audition_mode_off_svg", "switch_Audition mode_off.svg"},
    };

    std::map<std::string, std::string> generated;
    for (int i = 0; i < ResourceNameFixture::namedResourceListSize; ++i)
        generated[ResourceNameFixture::namedResourceList[i]] = ResourceNameFixture::originalFilenames[i];
    EXPECT_EQ(generated, expected);

    for (const auto& [resourceName, fileName] : expected)
    {
        EXPECT_STREQ(ResourceNameFixture::getNamedResourceOriginalFilename(resourceName.c_str()),
                     fileName.c_str());
        int size = 0;
        const auto* data = ResourceNameFixture::getNamedResource(resourceName.c_str(), size);
        ASSERT_NE(data, nullptr) << resourceName;
        EXPECT_GT(size, 0);
    }

    // Both files named MainMenu_Icon.png stay reachable by resource name: the first keeps the plain
    // name, the second (later in path order) gets "2".
    EXPECT_EQ(std::string(ResourceNameFixture::MainMenu_Icon_png, ResourceNameFixture::MainMenu_Icon_pngSize),
              "first");
    EXPECT_EQ(
        std::string(ResourceNameFixture::MainMenu_Icon_png2, ResourceNameFixture::MainMenu_Icon_png2Size),
        "second");
}

TEST(EmbeddedResources, RegistryKeepsTheLaterOfTwoFilesOfOneNameAndRegisteringAgainChangesNothing)
{
    const juce::String space = "ResourceNameFixtureTest";
    const auto registerFixture = [&]
    {
        Binaries::BinaryDataCreator(
            ResourceNameFixture::namedResourceList, ResourceNameFixture::originalFilenames,
            ResourceNameFixture::namedResourceListSize, ResourceNameFixture::getNamedResource, space);
    };
    registerFixture();
    const auto afterFirst = Binaries::getBinaryData().namespaces.at(space);
    for (int i = 0; i < 8; ++i)
        registerFixture();
    const auto& afterNine = Binaries::getBinaryData().namespaces.at(space);

    // One entry per distinct file name (ten files, two of one name).
    EXPECT_EQ(afterNine.size(), 9u);
    ASSERT_EQ(afterFirst.size(), afterNine.size());
    for (const auto& [fileName, info] : afterFirst)
    {
        const auto& again = afterNine.at(fileName);
        EXPECT_EQ(again.fileName, info.fileName);
        EXPECT_EQ(again.size, info.size);
        EXPECT_EQ(again.data, info.data);
    }

    const auto icon = Binaries::getResource("MainMenu_Icon.png", space);
    EXPECT_EQ(icon.data, ResourceNameFixture::MainMenu_Icon_png2);
    EXPECT_EQ(icon.size, ResourceNameFixture::MainMenu_Icon_png2Size);
    EXPECT_EQ(icon.fileName, "MainMenu_Icon.png");

    const auto preset = Binaries::getResource("Factory Default.preset", space);
    EXPECT_EQ(preset.data, ResourceNameFixture::Factory_Default_preset);
    EXPECT_EQ(Binaries::getResource("factory default.preset", space).data, nullptr);
}
} // namespace EmbeddedResourcesTestsFile
