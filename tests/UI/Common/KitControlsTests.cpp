/*
 * Sends synthetic mouse events to a hoverable label and to a slider with a bound value label, and
 * probes the hit area of a button. The events go straight to the components' mouse handlers, so
 * hover state and label text can be checked right after each call, while clicks on a linked button
 * are counted only after posted messages are delivered. The two fixtures build fresh controls for
 * each test, so no state carries over from one test to the next.
 */
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Common/DefaultLookAndFeel.h"
#include "UI/Common/HoverableLabel.h"
#include "UI/Common/OneShotButton.h"
#include "UI/Common/ValueLabelBinding.h"

#include <gtest/gtest.h>

namespace KitControlsTestsFile
{
namespace
{
using VARO::Test::eventOn;

const auto rightClick = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);

class HoverableLabelFixture : public ::testing::Test
{
protected:
    HoverableLabelFixture()
    {
        label.setBounds(0, 0, 100, 20);
        // Reports are appended in order, so a test can check the whole sequence of changes and not
        // just the last state.
        label.onHoverChanged = [this](bool hovered)
        {
            hoverReports.add(hovered);
        };
    }

    HoverableLabel label{"name", "Cab 57.wav"};
    juce::Array<bool> hoverReports;
};

TEST_F(HoverableLabelFixture, ReportsHoverAndSwitchesItsColour)
{
    label.setColour(juce::Label::textColourId, juce::Colours::white);
    label.hoverColour = juce::Colour(0xFFA5CFFFu);

    label.mouseEnter(eventOn(label, {5, 5}));
    EXPECT_TRUE(label.hovered);
    label.mouseExit(eventOn(label, {5, 5}));
    EXPECT_FALSE(label.hovered);
    EXPECT_EQ(hoverReports, juce::Array<bool>({true, false}));

    // A secondary click with a menu callback reaches the callback and keeps the hover.
    int menus = 0;
    label.onPopupMenuClick = [&menus](const juce::MouseEvent&)
    {
        ++menus;
    };
    label.mouseEnter(eventOn(label, {5, 5}));
    label.mouseDown(eventOn(label, {5, 5}, rightClick));
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(label.hovered);

    // A primary click clears the hover.
    label.mouseDown(eventOn(label, {5, 5}));
    EXPECT_FALSE(label.hovered);
}

TEST_F(HoverableLabelFixture, LinkedButtonClicksOnceOnItsOwnEdge)
{
    // A button triggered on mouse-down must click on the press and stay at 1 after the release; an
    // ordinary one stays at 0 on the press and reaches 1 on the release. Either way one press and
    // release makes one click.
    for (const bool onMouseDown : {true, false})
    {
        juce::TextButton button("linked");
        button.setBounds(0, 0, 30, 20);
        button.setTriggeredOnMouseDown(onMouseDown);
        int clicks = 0;
        button.onClick = [&clicks]
        {
            ++clicks;
        };
        label.linkedComponent = &button;

        label.mouseDown(eventOn(label, {5, 5}));
        // The queue is emptied before each count, so a click that arrives as a posted message is
        // included and an unwanted second one would show.
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(clicks, onMouseDown ? 1 : 0) << "triggered on mouse-down: " << onMouseDown;
        label.mouseUp(eventOn(label, {5, 5}));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(clicks, 1) << "triggered on mouse-down: " << onMouseDown;

        // Without a menu callback a secondary press is passed on like any other press.
        label.onPopupMenuClick = nullptr;
        // Counting starts again from 0 because only the press is checked here: no release follows,
        // so a button that waits for one stays at 0.
        clicks = 0;
        label.mouseDown(eventOn(label, {5, 5}, rightClick));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(clicks, onMouseDown ? 1 : 0);
        // The button dies at the end of this pass while the label lives on in the fixture, so the
        // link is dropped first.
        label.linkedComponent = nullptr;
    }
}

TEST_F(HoverableLabelFixture, DrawsHalfOpaqueUnderADisabledParent)
{
    VAROStyle::DefaultLookAndFeel lookAndFeel;
    lookAndFeel.addEmbeddedTypefaces();
    juce::Component parent;
    parent.setLookAndFeel(&lookAndFeel);
    parent.setBounds(0, 0, 100, 20);
    parent.addAndMakeVisible(label);
    label.setText("WWWWWWWW", juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, juce::Colours::white);

    // Takes the highest alpha in a snapshot of the label. Glyph edges are only partly covered, so
    // the maximum, with wide letters as text, is what shows the opacity of the text itself.
    const auto brightest = [this]
    {
        const auto image = label.createComponentSnapshot(label.getLocalBounds(), true, 1.0f);
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return best;
    };

    EXPECT_GE(brightest(), 250);
    // Only the parent is disabled; the label's own flag is untouched. Half of 255 is about 127,
    // and the window from 120 to 130 leaves room for rounding.
    parent.setEnabled(false);
    const auto dimmed = brightest();
    EXPECT_GE(dimmed, 120);
    EXPECT_LE(dimmed, 130);

    // The label outlives both locals, so it leaves the parent, and the parent lets go of the look
    // and feel, before they are destroyed.
    parent.removeChildComponent(&label);
    parent.setLookAndFeel(nullptr);
}

TEST(OneShotButton, HitAreaIsCentredOnResize)
{
    OneShotButton whole("whole", juce::DrawableButton::ImageFitted);
    whole.setBounds(0, 0, 100, 40);
    EXPECT_TRUE(whole.hitTest(0, 0));
    EXPECT_TRUE(whole.hitTest(99, 39));

    OneShotButton narrowed("narrowed", juce::DrawableButton::ImageFitted);
    // Only the size given here survives. The resize centres it, x = (100 - 20) / 2 = 40 and y =
    // (40 - 10) / 2 = 15, so the area has to be set before setBounds.
    narrowed.hitArea = {0, 0, 20, 10};
    narrowed.setBounds(0, 0, 100, 40);
    EXPECT_EQ(narrowed.hitArea, juce::Rectangle<int>(40, 15, 20, 10));
    // Right and bottom edges are exclusive: x runs from 40 to 59 and y from 15 to 24, so (59, 24)
    // is accepted while (60, 20) and (50, 25) are not.
    const std::tuple<int, int, bool> points[] = {{39, 20, false}, {40, 15, true},  {59, 24, true},
                                                 {60, 20, false}, {50, 25, false}, {50, 14, false}};
    for (const auto& [x, y, accepted] : points)
        EXPECT_EQ(narrowed.hitTest(x, y), accepted) << x << ", " << y;

    OneShotButton negative("negative", juce::DrawableButton::ImageFitted);
    // A negative width becomes 0 on the resize, and the button then takes no clicks at all instead
    // of falling back to its whole area.
    negative.hitArea = {0, 0, -5, 10};
    negative.setBounds(0, 0, 100, 40);
    EXPECT_EQ(negative.hitArea.getWidth(), 0);
    for (int x = 0; x < 100; x += 7)
        for (int y = 0; y < 40; y += 3)
            EXPECT_FALSE(negative.hitTest(x, y)) << x << ", " << y;
}

class ValueLabelFixture : public ::testing::Test
{
protected:
    ValueLabelFixture()
    {
        slider.setRange(-24.0, 24.0, 0.1);
        slider.setValue(0.0, juce::dontSendNotification);
        // The " dB" ending lets the tests tell a shown value from the plain name "Input".
        slider.textFromValueFunction = [](double v)
        {
            return juce::String(v, 1) + " dB";
        };
        slider.setBounds(0, 0, 40, 200);
        label.setText("Input", juce::dontSendNotification);
        UI::Common::bindValueLabelToSlider(slider, label, "Input");
    }

    void press(juce::Point<float> at) { slider.mouseDown(eventOn(slider, at)); }
    void drag(juce::Point<float> to) { slider.mouseDrag(eventOn(slider, to)); }
    void release(juce::Point<float> at) { slider.mouseUp(eventOn(slider, at)); }

    juce::Slider slider{juce::Slider::LinearVertical, juce::Slider::NoTextBox};
    juce::Label label;
};

TEST_F(ValueLabelFixture, ShowsTheValueWhileHeldAndTheNameAfter)
{
    // Automation, undo and presets change the value with no button held: the name stays.
    slider.setValue(6.0, juce::sendNotificationSync);
    EXPECT_EQ(label.getText(), "Input");

    // A press without moving shows the current value until the release.
    press({20, 100});
    // JUCE sliders snap to the mouse by default, so the press itself may move the value; the
    // expected text is read back from the slider rather than written as 6.0.
    EXPECT_EQ(label.getText(), slider.getTextFromValue(slider.getValue()));
    drag({20, 40});
    EXPECT_GT(slider.getValue(), 6.0);
    EXPECT_EQ(label.getText(), slider.getTextFromValue(slider.getValue()));
    EXPECT_TRUE(label.getText().endsWith(" dB"));

    // A change made elsewhere while the button is held is followed too.
    slider.setValue(-3.0, juce::sendNotificationSync);
    EXPECT_EQ(label.getText(), "-3.0 dB");

    release({20, 40});
    EXPECT_EQ(label.getText(), "Input");
    slider.setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(label.getText(), "Input");
}

TEST_F(ValueLabelFixture, BindingAgainServesOnlyTheLastLabel)
{
    int listenerCalls = 0;
    // An ordinary listener beside the binding, there to show that binding again replaces the
    // earlier binding and nothing else on the slider.
    struct Counter : juce::Slider::Listener
    {
        int& calls;
        explicit Counter(int& c)
            : calls(c)
        {
        }
        void sliderValueChanged(juce::Slider*) override { ++calls; }
    } counter(listenerCalls);
    slider.addListener(&counter);

    juce::Label other;
    other.setText("Output", juce::dontSendNotification);
    UI::Common::bindValueLabelToSlider(slider, other, "Output");

    press({20, 100});
    drag({20, 60});
    EXPECT_EQ(label.getText(), "Input");
    EXPECT_TRUE(other.getText().endsWith(" dB"));
    release({20, 60});
    EXPECT_EQ(other.getText(), "Output");
    EXPECT_GT(listenerCalls, 0); // listeners on the slider are untouched

    // The counter is local and the slider belongs to the fixture, so it is removed before it goes
    // out of scope.
    slider.removeListener(&counter);
}
} // namespace
} // namespace KitControlsTestsFile
