/*
 * Drives the editor's drop-down menu and the standalone audio settings window, and checks what
 * they change. The menu tests build a MenuEditor on a PluginProcessor, so a clicked item leaves
 * its trace either in the processor's runtime state or in the RecordingLauncher's list. The window
 * tests send presses to a native peer, so the component must be on the desktop first. The audio
 * test replaces the platform's device types with a fake one, so the device lists don't depend on
 * the machine. A triggered click arrives as a posted message, so the tests deliver pending
 * messages before they check its result.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "TD_core/TDAudioDeviceSelector.h"
#include "TD_core/TarnelEditorBase.h"
#include "UI/Header/VaroStudioBurgerMenu.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace BurgerMenuTestsFile
{
namespace
{
// Stands in for the desktop: keeps the arguments of each launch in call order and reports success,
// so nothing is really opened.
class RecordingLauncher : public DesktopLauncher
{
public:
    bool launch(const juce::StringArray& arguments) override
    {
        calls.push_back(arguments);
        return true;
    }
    std::vector<juce::StringArray> calls;
};

// An editor with the product's drop-down panel behind a menu button, as the editor window wires it.
class MenuEditor : public TarnelEditorBase
{
public:
    explicit MenuEditor(PluginProcessor& p)
        : TarnelEditorBase(p)
    {
        // Height over width, the same ratio as the 1260 by 828 size set below.
        aspectRatio = 828.0f / 1260.0f;
        setLauncher(launcher);
        addAndMakeVisible(menuButton);
        menuButton.onClick = [this]
        {
            if (panel.isVisible())
                hideBurgerDropDownMenu();
            else
                showBurgerDropDownMenu();
        };
        panel.connect(p.getApplicationState(), *this);
        // Unlike addAndMakeVisible, this leaves the panel hidden, so the editor starts with its
        // menu closed and the first click opens it.
        addChildComponent(panel);
        // Sizing comes last, so any layout the size change sets off finds the button and the panel
        // already added.
        setSize(1260, 828);
    }

    // Null stands for a closed menu; the panel's visibility is the only record of whether it is
    // open.
    juce::Component* getShownBurgerMenu() override { return panel.isVisible() ? &panel : nullptr; }
    // Matches by identity, so only the button itself counts as the toggle.
    bool isBurgerMenuToggle(const juce::Component* c) const override { return c == &menuButton; }
    void showBurgerDropDownMenu() override
    {
        panel.setVisible(true);
        // False keeps the keyboard focus where it is while the panel moves above its siblings.
        panel.toFront(false);
        // Placing on each show makes the panel fit the editor's current size, even if that changed
        // while it was hidden.
        placeBurgerMenu();
    }
    void hideBurgerDropDownMenu() override { panel.setVisible(false); }
    void placeBurgerMenu() override
    {
        const auto W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
        const float w = 0.34336f * H;
        // Apart from the right edge, everything scales with the height. At 1260 by 828, w is about
        // 284.3, so the panel starts at x 971.6 and y 49.7 and is about 213.6 high.
        panel.setBoundsFloat(W - 0.005f * H - w, 0.06f * H, w, 6.0f * 0.043f * H);
    }
    // At a width of 1260 the button covers x 1200 to 1250 and y 5 to 35. That is above the panel's
    // top at about 49.7, so an open panel doesn't cover it.
    void placeComponents() override { menuButton.setBounds(getWidth() - 60, 5, 50, 30); }

    RecordingLauncher launcher;
    juce::TextButton menuButton{"menu"};
    VaroStudioBurgerMenu panel;
};

bool flag(ApplicationState& state, const juce::Identifier& id)
{
    // A property that was never set reads as false.
    return static_cast<bool>(state.getRuntime().getProperty(id, false));
}

// Each item hides the panel, then sets its runtime flag or calls the launcher with the link.
TEST(VaroStudioBurgerMenu, EachItemSetsItsFlagOrOpensItsLink)
{
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    MenuEditor editor(processor);
    const auto manual = juce::File::createTempFile(".pdf");
    // createTempFile only picks an unused name; writing the text is what puts the file on disk.
    manual.replaceWithText("%PDF-1.4");
    editor.setManualFile(manual);

    juce::StringArray texts, tooltips;
    for (auto* item : editor.panel.items)
    {
        texts.add(item->getShownText());
        tooltips.add(item->getProperties()["Tooltip"].toString());
    }
    // Joining the texts checks their order as well as their content.
    EXPECT_EQ(texts.joinIntoString(","), "Settings,User Manual,About,Store,See Our Products");
    EXPECT_EQ(tooltips.joinIntoString(","),
              "burgerSettings,burgerManual,burgerAbout,burgerStore,burgerSeeProducts");

    struct Case
    {
        // Each case fills either flagSet or launched. A default Identifier equals none of the
        // three flag ids, so a launching item is expected to leave all of them false.
        TDMenuTextButton* item;
        juce::Identifier flagSet;
        juce::String launched;
    };
    auto& panel = editor.panel;
    const Case cases[] = {
        {&panel.settingsButton, ApplicationState::ShowSettingsPopupId, {}},
        {&panel.userManualButton, {}, manual.getFullPathName()},
        {&panel.aboutButton, ApplicationState::ShowAboutPageId, {}},
        {&panel.storeButton, ApplicationState::ShowStoreOverlayId, {}},
        {&panel.seeProductsButton, {}, TarnelEditorBase::productsSiteAddress()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item->getShownText().toStdString());
        // All cases share one state, so the flags are cleared each time; otherwise the flag set by
        // Settings would still be true when User Manual is checked.
        for (const auto& id : {ApplicationState::ShowSettingsPopupId, ApplicationState::ShowAboutPageId,
                               ApplicationState::ShowStoreOverlayId})
            state.getRuntime().setProperty(id, false, nullptr);
        // Raised before each click so the check below can tell that the store item clears it and
        // the other items leave it alone.
        state.getRuntime().setProperty(ApplicationState::StoreHasNotificationId, true, nullptr);
        editor.launcher.calls.clear();
        editor.showBurgerDropDownMenu();

        // triggerClick only posts the click, so nothing has happened until the messages are
        // delivered.
        c.item->triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());

        EXPECT_FALSE(panel.isVisible());
        for (const auto& id : {ApplicationState::ShowSettingsPopupId, ApplicationState::ShowAboutPageId,
                               ApplicationState::ShowStoreOverlayId})
            EXPECT_EQ(flag(state, id), id == c.flagSet) << id.toString();
        EXPECT_EQ(flag(state, ApplicationState::StoreHasNotificationId), c.item != &panel.storeButton);
        if (c.launched.isEmpty())
            EXPECT_TRUE(editor.launcher.calls.empty());
        else
        {
            // An assertion rather than an expectation, because the next line reads the first call
            // and needs it to exist. Argument 1 is the one that carries the path or link.
            ASSERT_EQ(editor.launcher.calls.size(), 1u);
            EXPECT_EQ(editor.launcher.calls[0][1], c.launched);
        }
    }
    manual.deleteFile();
}

// The panel lays its five items out in equal rows inside its margin, whatever its fractional place.
TEST(VaroStudioBurgerMenu, ItemsFillTheirRows)
{
    PluginProcessor processor;
    MenuEditor editor(processor);
    auto& panel = editor.panel;
    panel.setBoundsFloat(10.4f, 20.6f, 100.2f, 100.0f);
    // The integer bounds are the smallest whole-pixel rectangle around the float one: x runs from
    // 10.4 to 110.6, so 10 to 111, and y from 20.6 to 120.6, so 20 to 121.
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(10, 20, 101, 101));
    for (size_t i = 0; i < panel.items.size(); ++i)
    {
        const auto area = panel.items[i]->getLocalBoundsFloat();
        // The height of 100 less a margin of 2 at top and bottom leaves 96, or 19.2 for each of
        // the five rows.
        EXPECT_NEAR(area.getHeight(), 96.0f / 5.0f, 1e-3f);
        // An item's whole-pixel y plus its float offset gives its true top. The 0.6 is what the
        // panel lost when 20.6 became 20, so row 1 starts at 0.6 + 2 + 19.2 = 21.8.
        EXPECT_NEAR(static_cast<float>(panel.items[i]->getY()) + area.getY(),
                    0.6f + 2.0f + 19.2f * static_cast<float>(i), 1e-3f);
    }
}

//==============================================================================
// Real windows: presses go through the window's peer, so the editor's global mouse listener sees them.
void press(juce::Component& window, juce::Point<int> positionInWindow)
{
    auto* peer = window.getPeer();
    // A component has a peer only while it, or a parent, is on the desktop. A failed assertion
    // leaves this helper only; the calling test goes on.
    ASSERT_NE(peer, nullptr);
    const auto position = positionInWindow.toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const juce::ModifierKeys down(juce::ModifierKeys::leftButtonModifier);
    // The global modifiers are set as well as the event's own, so code that polls them during the
    // press also sees the button down.
    juce::ModifierKeys::currentModifiers = down;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, down,
                           juce::MouseInputSource::defaultPressure, 0.0f, time);
    juce::ModifierKeys::currentModifiers = {};
    // Releasing at the same position 10 ms later makes the pair a plain click, not a drag.
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, time + 10);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

TEST(VaroStudioBurgerMenuWindow, OpensOnItsButtonAndClosesOnAnOutsidePress)
{
    PluginProcessor processor;
    MenuEditor editor(processor);
    editor.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor.setVisible(true);
    juce::Component otherWindow;
    // Starts at x 1300, past the editor's width of 1260, so the two windows are laid out side by
    // side.
    otherWindow.setBounds(1300, 0, 100, 100);
    otherWindow.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    otherWindow.setVisible(true);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    const auto buttonCentre = editor.menuButton.getBounds().getCentre();
    press(editor, buttonCentre);
    ASSERT_TRUE(editor.panel.isVisible());

    // A press on the panel itself (between items) keeps it open.
    press(editor, editor.panel.getBounds().getTopLeft() + juce::Point<int>(3, 3));
    EXPECT_TRUE(editor.panel.isVisible());

    // A second press on the button closes it, a third opens it again.
    press(editor, buttonCentre);
    // If the mouse-down alone hid the panel, the click that follows would find it hidden and show
    // it again. This is why the editor names its button through isBurgerMenuToggle.
    EXPECT_FALSE(editor.panel.isVisible());
    press(editor, buttonCentre);
    EXPECT_TRUE(editor.panel.isVisible());

    // A press anywhere else in the editor closes it.
    press(editor, {100, 400});
    EXPECT_FALSE(editor.panel.isVisible());

    // So does a press in another window of the process.
    press(editor, buttonCentre);
    // Without an open panel here, the check after the next press would pass without testing
    // anything.
    ASSERT_TRUE(editor.panel.isVisible());
    press(otherWindow, {50, 50});
    EXPECT_FALSE(editor.panel.isVisible());

    editor.removeFromDesktop();
    otherWindow.removeFromDesktop();
}

//==============================================================================
// A device type of the test's own, with two devices that open at once and never call back.
class FakeDevice : public juce::AudioIODevice
{
public:
    explicit FakeDevice(const juce::String& name)
        : juce::AudioIODevice(name, "Fake Audio")
    {
    }
    juce::StringArray getOutputChannelNames() override { return {"Out L", "Out R"}; }
    // Three inputs against two outputs, so swapped channel lists would show up.
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2", "In 3"}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256}; }
    int getDefaultBufferSize() override { return 128; }
    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double rate,
                      int size) override
    {
        // The channel masks are kept as given and handed back by the active-channel getters, so
        // the device reports just what was requested.
        inputs = ins;
        outputs = outs;
        // A rate or size of zero or less falls back to the defaults, 48000 and 128.
        sampleRate = rate > 0 ? rate : 48000.0;
        bufferSize = size > 0 ? size : 128;
        isOpenNow = true;
        // An empty string is JUCE's sign that the device opened without error.
        return {};
    }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    // The callback is dropped; only the playing flag changes.
    void start(juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    double sampleRate = 48000.0;
    int bufferSize = 128;
    bool isOpenNow = false, playing = false;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType()
        : juce::AudioIODeviceType("Fake Audio")
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"Fake Interface A", "Fake Interface B"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        // Gives -1 for a null device and also for a name that isn't in the list.
        return device == nullptr ? -1 : getDeviceNames(asInput).indexOf(device->getName());
    }
    // Makes the type offer input and output devices as separate choices, which the test reads from
    // two boxes.
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        // One device serves both directions, and the output name wins when both are given. With
        // output "Fake Interface B" and input "Fake Interface A", the result is B.
        const auto name = output.isNotEmpty() ? output : input;
        return getDeviceNames(false).contains(name) ? new FakeDevice(name) : nullptr;
    }
};

class FakeDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        // The base version isn't called, so the platform's own types are never added. The array
        // owns the new type.
        types.add(new FakeDeviceType());
    }
};

juce::StringArray itemsOf(juce::ComboBox* box)
{
    // A null box gives an empty list, so a missing box fails the comparison instead of crashing
    // the test.
    juce::StringArray items;
    if (box != nullptr)
        for (int i = 0; i < box->getNumItems(); ++i)
            items.add(box->getItemText(i));
    return items;
}

TEST(StandaloneAudioSettingsWindow, ListsTheDevicesOfARegisteredDeviceType)
{
    FakeDeviceManager manager;
    // initialise returns an error text, so empty means success. It is asked for two inputs and two
    // outputs, with no saved state.
    ASSERT_TRUE(manager.initialise(2, 2, nullptr, false).isEmpty());
    ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);

    TDTabbedSettingsWindow window;
    window.tabbed.inOut.setDeviceSelector(
        std::make_unique<TDAudioDeviceSelectorComponent>(manager, 0, 2, 0, 2, false, false, false, false));
    window.setBoundsFloat(0.0f, 0.0f, 945.0f, 680.4f);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    auto* selector = window.tabbed.inOut.getDeviceSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getDeviceTypeBox(), nullptr); // one device type: no type row
    auto* panel = selector->getSettingsPanel();
    ASSERT_NE(panel, nullptr);
    // With no type row above it, the panel starts at the selector's top edge.
    EXPECT_EQ(panel->getY(), selector->getLocalBounds().getY());

    const juce::StringArray devices{"Fake Interface A", "Fake Interface B", "<< none >>"};
    EXPECT_EQ(itemsOf(panel->getOutputDeviceBox()), devices);
    EXPECT_EQ(itemsOf(panel->getInputDeviceBox()), devices);
    EXPECT_EQ(panel->getOutputDeviceBox()->getText(), "Fake Interface A");
    EXPECT_EQ(itemsOf(panel->getSampleRateBox()), (juce::StringArray{"44100 Hz", "48000 Hz"}));
    // 128 samples at 48000 Hz last 2.67 ms, shown as 2.7; at 44100 Hz it would be 2.9, so the text
    // also shows which rate is in use.
    EXPECT_EQ(itemsOf(panel->getBufferSizeBox())[1], "128 samples (2.7 ms)");
    ASSERT_NE(panel->getInputChannelList(), nullptr);
    EXPECT_EQ(panel->getInputChannelList()->getItems(), (juce::StringArray{"In 1", "In 2", "In 3"}));
    EXPECT_EQ(panel->getOutputChannelList()->getItems(), (juce::StringArray{"Out L", "Out R"}));
    EXPECT_TRUE(panel->getOutputDeviceBox()->isShowing());

    // A plain choice of an input leaves only that input active; with the modifier it adds to them.
    panel->getInputChannelList()->flipEnablement(2, false);
    // Channel i is bit i of the mask, so input 2 alone is 0b100; adding input 0 below gives 0b101.
    EXPECT_EQ(manager.getAudioDeviceSetup().inputChannels.toInteger(), 0b100);
    panel->getInputChannelList()->flipEnablement(0, true);
    EXPECT_EQ(manager.getAudioDeviceSetup().inputChannels.toInteger(), 0b101);

    // Choosing the second device opens it.
    panel->getOutputDeviceBox()->setSelectedId(2, juce::sendNotificationSync);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(manager.getCurrentAudioDevice()->getName(), "Fake Interface B");

    // No device at all: the channel, rate and size rows go away.
    panel->getOutputDeviceBox()->setSelectedId(-1, juce::dontSendNotification);
    panel->getInputDeviceBox()->setSelectedId(-1, juce::sendNotificationSync);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(manager.getCurrentAudioDevice(), nullptr);
    // Fetched again after the change, so the checks don't rely on the earlier pointer still being
    // the current panel.
    panel = selector->getSettingsPanel();
    EXPECT_EQ(panel->getInputChannelList(), nullptr);
    EXPECT_EQ(panel->getSampleRateBox(), nullptr);
    EXPECT_EQ(panel->getOutputDeviceBox()->getText(), "<< none >>");

    window.removeFromDesktop();
}
} // namespace
} // namespace BurgerMenuTestsFile
