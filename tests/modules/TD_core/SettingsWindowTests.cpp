#include "TD_core/SettingsManager.h"
#include "TD_core/TDBurgerDropDownMenu.h"
#include "TD_core/TDPreferencesWindow.h"
#include "TD_core/TDSettingsComponent.h"
#include "TD_core/TDTabbedSettingsWindow.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace SettingsWindowTestsFile
{
namespace
{
// A fresh process-wide settings manager over the default file, with the given file contents
// (none: no file).
class SettingsFileFixture : public ::testing::Test
{
protected:
    void SetUp() override { reset({}); }
    void TearDown() override { SettingsManager::deleteInstance(); }

    void reset(const std::optional<juce::String>& contents)
    {
        SettingsManager::deleteInstance();
        file = SettingsManager::defaultSettingsFile();
        file.deleteFile();
        if (contents.has_value())
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText(*contents);
        }
    }

    juce::String stored() const
    {
        return file.existsAsFile() ? file.loadFileAsString() : juce::String("<none>");
    }

    static TDToggleSettingComponent& tooltipRow(TDSettingsComponent& contents)
    {
        auto* section = contents.getSection("Preferences");
        EXPECT_NE(section, nullptr);
        auto* row = dynamic_cast<TDToggleSettingComponent*>(section->findItem("Show tooltips:"));
        EXPECT_NE(row, nullptr);
        return *row;
    }

    juce::File file;
};

// Building the "Show tooltips:" row shows what is stored and writes nothing, whatever the file holds.
TEST_F(SettingsFileFixture, BuildingTheTooltipRowShowsTheStoredChoiceAndWritesNothing)
{
    struct Case
    {
        std::optional<juce::String> contents;
        bool showsOn;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {juce::String(R"(<VARO dont-show-tooltips="1"/>)"), false},
        {juce::String(R"(<VARO dont-show-tooltips="0"/>)"), true},
        {juce::String(R"(<VARO other="1"/>)"), true},
        {juce::String("not xml at all"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.contents.value_or("<no file>"));
        reset(c.contents);
        const auto before = stored();

        std::vector<bool> reports;
        TDSettingsComponent contents(false, false);
        contents.setTooltipsStatus = [&](bool on)
        {
            reports.push_back(on);
        };
        contents.addShowTooltipSettingsOption();
        contents.addShowTooltipSettingsOption();

        auto& row = tooltipRow(contents);
        EXPECT_EQ(contents.getSection("Preferences")->items.size(), 1);
        EXPECT_EQ(row.isOn(), c.showsOn);
        EXPECT_EQ(row.getOffBox().getToggleState(), !c.showsOn);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(stored(), before);
    }
}

// A user's choice is reported and stored under the row's key (inverted: "dont-show-tooltips").
TEST_F(SettingsFileFixture, UserChoicesReportAndStoreTheKey)
{
    std::vector<bool> reports;
    TDSettingsComponent contents(false, false);
    contents.setTooltipsStatus = [&](bool on)
    {
        reports.push_back(on);
    };
    contents.addShowTooltipSettingsOption();
    auto& row = tooltipRow(contents);
    ASSERT_FALSE(file.existsAsFile());

    row.getOffBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(reports, std::vector<bool>{false});
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(SettingsManager(file).getBool(TOOLTIPS_OFF, false));

    // The already ticked "Off" does nothing.
    const auto modified = file.getLastModificationTime();
    row.getOffBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(file.getLastModificationTime(), modified);

    row.getOnBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    EXPECT_FALSE(SettingsManager(file).getBool(TOOLTIPS_OFF, true));
    EXPECT_TRUE(row.isOn());
    EXPECT_FALSE(row.getOffBox().getToggleState());
}

// A settings file that cannot be read keeps the row working but is never written.
TEST_F(SettingsFileFixture, AnUnreadableFileIsNeverWrittenByTheRow)
{
    reset(juce::String("<VARO><!DOCTYPE x></VARO>"));
    const auto before = stored();
    std::vector<bool> reports;
    TDSettingsComponent contents(false, false);
    contents.setTooltipsStatus = [&](bool on)
    {
        reports.push_back(on);
    };
    contents.addShowTooltipSettingsOption();
    tooltipRow(contents).getOffBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(stored(), before);
}

TEST_F(SettingsFileFixture, SectionsKeepTheirOrderAndRowsAreUnique)
{
    TDSettingsComponent contents(false, true);
    EXPECT_TRUE(contents.getSections().isEmpty());
    contents.removeStereoOption(); // no "Audio" section: nothing happens

    contents.addShowTooltipSettingsOption();
    contents.updateSection("Recording", true);
    contents.updateSection("Audio", true);
    contents.addStereoOption();
    contents.addStereoOption();
    juce::StringArray order;
    for (auto* section : contents.getSections())
        order.add(section->getSectionName());
    EXPECT_EQ(order.joinIntoString(","), "Audio,Preferences,Recording");
    EXPECT_EQ(contents.getAudioSection()->items.size(), 1);

    // The input-mode row reports Mono as true and stores nothing (it has no key).
    std::vector<bool> reports;
    contents.setMonoStatus = [&](bool mono)
    {
        reports.push_back(mono);
    };
    auto* row = dynamic_cast<TDToggleSettingComponent*>(contents.getAudioSection()->findItem("Input mode:"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getOnText(), "Mono");
    row->getOnBox().triggerClick();
    row->getOffBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(file.existsAsFile());

    // A stereo "Audio" section with one row is 0.93 of the plain formula.
    contents.stereo = true;
    const float width = 800.0f;
    EXPECT_NEAR(contents.sectionHeight(*contents.getAudioSection(), width),
                0.93f * ((0.045f * width + 5.0f) + 0.088f * width), 1e-3f);
    contents.removeStereoOption();
    EXPECT_TRUE(contents.getAudioSection()->items.isEmpty());
    contents.updateSection("Audio", false);
    EXPECT_EQ(contents.getAudioSection(), nullptr);

    // Laid out in a window of the editor's size, sections stack from the top without overlapping.
    contents.setBoundsFloat(0.0f, 0.0f, width, 400.0f);
    const auto& sections = contents.getSections();
    for (int i = 1; i < sections.size(); ++i)
        EXPECT_GE(sections[i]->getY(), sections[i - 1]->getBottom() - 1);
}

// Tabs switch the pages of the standalone settings window; the mute toggle shows its state.
TEST(TabbedSettingsWindow, TabsShowTheirPages)
{
    TDTabbedSettingsWindow window;
    window.setBoundsFloat(0.0f, 0.0f, 900.0f, 648.0f);
    auto& tabbed = window.tabbed;
    EXPECT_TRUE(tabbed.inOut.isVisible());
    EXPECT_FALSE(window.settings.isVisible());

    tabbed.settingsTab.triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(window.settings.isVisible());
    EXPECT_FALSE(tabbed.inOut.isVisible());
    EXPECT_FALSE(tabbed.inOutTab.getToggleState());

    tabbed.inOutTab.triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(tabbed.inOut.isVisible());
    EXPECT_FALSE(window.settings.isVisible());

    // Both pages sit right of the tabs, inside the window.
    EXPECT_GT(tabbed.inOut.getX(), tabbed.inOutTab.getRight() - 2);
    EXPECT_LE(tabbed.inOut.getRight(), tabbed.getWidth() + 1);
    EXPECT_EQ(tabbed.inOut.getMuteToggle().getTitle(), "Mute");
}

// The maker's menu lists its entries top to bottom and never a Gate entry; names only where asked.
TEST(BurgerDropDownMenu, EntriesNamesAndLayout)
{
    for (const bool named : {false, true})
    {
        TDBurgerDropDownMenu menu(named, true);
        juce::StringArray texts;
        for (auto* button : menu.getButtons())
            texts.add(button->getShownText());
        EXPECT_EQ(texts.joinIntoString(","), "Settings,User Manual,About,See Our Products");
        EXPECT_FALSE(menu.gateButton.isVisible());
        EXPECT_EQ(menu.settingsButton.getName(), named ? "Settings" : "");
        EXPECT_EQ(menu.aboutButton.getName(), "About");

        menu.setBoundsFloat(0.0f, 0.0f, 200.0f, 100.0f);
        EXPECT_FLOAT_EQ(menu.margin, 2.0f);
        const auto buttons = menu.getButtons();
        for (size_t k = 0; k < buttons.size(); ++k)
        {
            const auto bounds = buttons[k]->getBoundsInParent();
            EXPECT_NEAR(bounds.getY(), 2.0f + static_cast<float>(k) * 24.0f, 1.0f);
            EXPECT_NEAR(bounds.getHeight(), 24.0f, 1.01f);
        }

        // A zero-height panel lays out and paints without failing.
        menu.setBoundsFloat(0.0f, 0.0f, 200.0f, 0.0f);
        juce::Image image(juce::Image::ARGB, 200, 10, true);
        juce::Graphics g(image);
        menu.paintEntireComponent(g, false);
    }
}
} // namespace
} // namespace SettingsWindowTestsFile
