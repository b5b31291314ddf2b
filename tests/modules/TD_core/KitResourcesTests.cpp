/*
 * Pins the values and behaviour that other code relies on in the shared colours, fonts, component
 * names and embedded images, in the positioner and in the labels. The resource tests reach their
 * objects through juce::SharedResourcePointer, so a test sees defaults only when no other holder
 * keeps a changed object alive. Images come from a lookup by name that also fills JUCE's image
 * cache. The last two tests give fractional bounds to components and check the whole-pixel bounds
 * that result, along with the names and justification labels receive.
 */
#include "TD_core/TDSharedResources.h"
#include "TD_core/VellisLabels.h"

#include <gtest/gtest.h>

namespace KitResourcesTestsFile
{
namespace
{
TEST(TDSharedResources, OneInstanceWhileHeldAndFreshDefaultsAfter)
{
    {
        // Both pointers count references to one object, so a write through the first must be
        // visible through the second. The inner block ends that sharing before the second half of
        // the test.
        juce::SharedResourcePointer<TDColors> first;
        juce::SharedResourcePointer<TDColors> second;
        EXPECT_EQ(first->menuItemOver.getARGB(), 0xff323232u);
        first->menuItemOver = juce::Colour(0xff27354du);
        first->menuTextHeightRatio = 0.4f;
        EXPECT_EQ(second->menuItemOver.getARGB(), 0xff27354du);
        EXPECT_FLOAT_EQ(second->menuTextHeightRatio, 0.4f);
    }
    // The last reference went at the closing brace, which destroyed the changed object. This
    // pointer therefore builds a new one, and neither the colour nor the 0.4 ratio may survive
    // into it.
    juce::SharedResourcePointer<TDColors> later;
    EXPECT_EQ(later->menuItemOver.getARGB(), 0xff323232u);
    EXPECT_FLOAT_EQ(later->menuTextHeightRatio, 0.45f);
}

TEST(TDSharedResources, ColourTable)
{
    juce::SharedResourcePointer<TDColors> colours;
    const std::pair<juce::Colour, juce::uint32> table[] = {
        {colours->colour00, 0xff000000},      {colours->menuBackground, 0xff27282b},
        {colours->menuRim, 0xff5e5e5e},       {colours->menuText, 0xffe6e6e6},
        {colours->menuSeparator, 0xff414141}, {colours->colour16, 0xffe43131},
        {colours->colour18, 0xff13c87c},      {colours->colour32, 0xff9a9a9a},
        {colours->menuItemDown, 0xff464646},  {colours->menuItemOver, 0xff323232},
        {colours->menuIndicator, 0xfff80d1b}, {colours->colour36, 0xffef5350},
        {colours->colour41, 0xffa22d28},      {colours->colour46, 0xff0a0a0a},
    };
    // The row index is streamed into the failure text because the table holds no names; index 3,
    // for instance, is menuText.
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(table[i].first.getARGB(), table[i].second) << i;
}

TEST(TDSharedResources, FontsAreTheEmbeddedMontserratFaces)
{
    juce::SharedResourcePointer<TDFonts> fonts;
    const std::pair<const juce::Font*, const char*> table[] = {
        {&fonts->boldFont, "Bold"},   {&fonts->mediumFont, "Medium"}, {&fonts->regularFont, "Regular"},
        {&fonts->lightFont, "Light"}, {&fonts->lightFont2, "Light"},  {&fonts->lightFont3, "Light"},
    };
    // The style string does double duty as expected value and failure label. The three light fonts
    // must share one face, and all six start at a height of 14.
    for (const auto& [font, style] : table)
    {
        EXPECT_EQ(font->getTypefacePtr()->getName(), "Montserrat") << style;
        EXPECT_EQ(font->getTypefacePtr()->getStyle(), style);
        EXPECT_FLOAT_EQ(font->getHeight(), 14.0f);
    }
}

TEST(TDSharedResources, ComponentNames)
{
    juce::SharedResourcePointer<TDComponentNames> names;
    EXPECT_EQ(names->close.name, "Close");
    EXPECT_EQ(names->close.helpText, "Press to close the current window.");
    EXPECT_EQ(names->tooltipTranslations, "Tooltip Translations");
    EXPECT_EQ(names->seeOurProducts.name, "See our products");
    EXPECT_EQ(names->userManual.description, "Open user manual");
    EXPECT_EQ(names->about.name, "About");
    // These two entries are compared with each other instead of with fixed text, so their wording
    // may change as long as it changes in both.
    EXPECT_EQ(names->settings.name, names->generalSettings.name);
    EXPECT_EQ(names->settings.description, names->generalSettings.description);
    EXPECT_EQ(names->settings.helpText, names->generalSettings.helpText);
    EXPECT_TRUE(names->website.name.isNotEmpty());
}

TEST(TDSharedResources, ImagesByExactNameThroughTheImageCache)
{
    const std::tuple<const char*, int, int> images[] = {
        {"SettingsLogo", 433, 471}, {"MainMenu", 64, 64}, {"info", 64, 64}};
    for (const auto& [name, width, height] : images)
    {
        const auto image = getTDImageFromAssets(name);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), width) << name;
        EXPECT_EQ(image.getHeight(), height) << name;
        // The cache key is rebuilt here by hand, so it must stay identical to the one the lookup
        // uses: the name followed by this suffix, hashed to 64 bits.
        const auto hash = (juce::String(name) + "@tarnel_tdcore_assets").hashCode64();
        // Equality of juce::Image means the same shared pixel data, not equal-looking pixels. A
        // second decode of the same asset would fail here.
        EXPECT_EQ(juce::ImageCache::getFromHashCode(hash), image) << name;
        EXPECT_EQ(getTDImageFromAssets(name), image) << name; // the cached image again
    }

    // Names match exactly, including case, and a file name with its extension is not a name. Each
    // miss, like the null pointer below, gives an invalid image.
    for (const char* miss : {"mainmenu", "Info", "", "Settings_Logo.png"})
        EXPECT_FALSE(getTDImageFromAssets(miss).isValid()) << miss;
    EXPECT_FALSE(getTDImageFromAssets(nullptr).isValid());
}

TEST(FloatPrecisionPositioner, SmallestWholePixelEnvelopeAndRelayoutEveryTime)
{
    struct Panel : juce::Component
    {
        FloatPrecisionPositioner positioner{*this};
        int layouts = 0;
        void resized() override { ++layouts; }
    } panel;

    panel.positioner.setBoundsFloat(10.4f, 20.6f, 100.2f, 50.1f);
    // The left edge is floor(10.4) = 10 and the right edge is ceil(110.6) = 111, so the width is
    // 101. Vertically 20.6 to 70.7 becomes 20 to 71, a height of 51.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(10, 20, 101, 51));
    const auto local = panel.positioner.getLocalBoundsFloat();
    // The local origin is the fraction that the whole-pixel position dropped. Subtracting 10 from
    // 10.4f loses some float precision, hence the looser tolerance than for the size.
    EXPECT_NEAR(local.getX(), 0.4f, 1e-4f);
    EXPECT_NEAR(local.getY(), 0.6f, 1e-4f);
    EXPECT_FLOAT_EQ(local.getWidth(), 100.2f);
    EXPECT_FLOAT_EQ(local.getHeight(), 50.1f);

    const auto before = panel.layouts;
    // JUCE calls resized() by itself only when the size changes, and here it stays 101 by 51. Two
    // more layouts show that the positioner asks for one on each call, even when the fractional
    // bounds repeat.
    panel.positioner.setBoundsFloat(10.3f, 20.6f, 100.2f, 50.1f); // same envelope, new fraction
    panel.positioner.setBoundsFloat(10.3f, 20.6f, 100.2f, 50.1f);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(10, 20, 101, 51));
    EXPECT_EQ(panel.layouts, before + 2);
}

TEST(VellisLabels, NamesAndJustification)
{
    VellisLabel right("Show tooltips:", juce::Justification::right);
    // Without an explicit name the label derives one: the text in lower case, with spaces and
    // punctuation kept, plus a suffix. Empty text leaves just the suffix.
    EXPECT_EQ(right.getName(), "show tooltips:_label");
    EXPECT_EQ(right.getText(), "Show tooltips:");
    EXPECT_EQ(right.getJustificationType(), juce::Justification(juce::Justification::right));

    VellisLabel empty("", juce::Justification::left);
    EXPECT_EQ(empty.getName(), "_label");

    // With two strings the name comes first and is used unchanged, without lower-casing or suffix.
    VellisCentredLabel named("gateTitle", "Gate");
    EXPECT_EQ(named.getName(), "gateTitle");
    EXPECT_EQ(named.getText(), "Gate");
    EXPECT_EQ(named.getJustificationType(), juce::Justification(juce::Justification::centred));

    VellisCentredLabel fromText("Version");
    EXPECT_EQ(fromText.getName(), "version_label");
    EXPECT_EQ(fromText.getJustificationType(), juce::Justification(juce::Justification::centred));

    FloatPrecisionLabel plain("plain", "Text");
    EXPECT_EQ(plain.getJustificationType(), juce::Justification(juce::Justification::left));
    plain.setBoundsFloat(1.5f, 2.25f, 10.0f, 5.0f);
    // The same envelope rule applies to labels: 1.5 to 11.5 becomes 1 to 12, and 2.25 to 7.25
    // becomes 2 to 8.
    EXPECT_EQ(plain.getBounds(), juce::Rectangle<int>(1, 2, 11, 6));
}
} // namespace
} // namespace KitResourcesTestsFile
