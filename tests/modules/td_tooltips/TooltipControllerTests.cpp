/*
 * Drives a TooltipController with hand-built mouse events and preference edits, then reads back
 * the values it publishes. Mouse events end up in tooltipId and fallbackText. The preference tree
 * ends up in languageId and languageIndex, and a written languageIndex goes back into the tree.
 * Edits to the tree show at once, whereas a write to languageIndex takes effect only after the
 * message loop has run, so those tests pump it before checking. The last test covers the
 * allowed-value list on which the index depends.
 */
#include "Support/TestSupport.h"
#include "TD_core/PreferenceTree.h"
#include "td_tooltips/TooltipController.h"
#include "td_tooltips/TooltipIds.h"

#include <gtest/gtest.h>

namespace TooltipControllerTestsFile
{
using namespace TarnelDigital::Tooltips;

namespace
{
struct TooltipClientComponent : juce::Component, juce::TooltipClient
{
    juce::String text;
    juce::String getTooltip() override { return text; }
};

// An owner with nested controls, and a controller following it.
struct TooltipFixture : ::testing::Test
{
    // The controller is a member, so it is already attached to the owner, still without children,
    // when this body adds them.
    TooltipFixture()
    {
        owner.setBounds(0, 0, 400, 100);
        // The list type is spelled out because the client is of a different class, so the element
        // type could not be deduced from the mixed pointers.
        for (auto* child : std::initializer_list<juce::Component*>{&undo, &plain, &client, &emptyId})
            owner.addAndMakeVisible(child);
        undo.getProperties().set(kTooltipNode, "undo");
        // A property that is present but empty is a different case from plain, which has no
        // property.
        emptyId.getProperties().set(kTooltipNode, juce::String());
        client.text = "Own tooltip";
    }

    // Names the same component as event component and originator, so the controller sees the event
    // as coming straight from that control.
    juce::MouseEvent eventOn(juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {1.0f, 1.0f}, {}, 0.0f,
                                0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, {1.0f, 1.0f}, now, 0,
                                false);
    }

    // Calls through the MouseListener base, which works whatever access the controller gives its
    // overrides. The handler has finished when the call returns, so results can be read without
    // running the message loop.
    void enter(juce::Component& c) { static_cast<juce::MouseListener&>(controller).mouseEnter(eventOn(c)); }
    void move(juce::Component& c) { static_cast<juce::MouseListener&>(controller).mouseMove(eventOn(c)); }
    void exit(juce::Component& c) { static_cast<juce::MouseListener&>(controller).mouseExit(eventOn(c)); }

    juce::String id() const { return controller.tooltipId.toString(); }
    juce::String fallback() const { return controller.fallbackText.toString(); }

    juce::Component owner, undo, plain, emptyId;
    TooltipClientComponent client;
    juce::ValueTree preference = makeTooltipLanguagePreference();
    // Declared last because it is built from owner and preference; reverse destruction also ends
    // it before the components and the tree.
    TooltipController controller{owner, preference};
};
} // namespace

TEST_F(TooltipFixture, EnterMoveAndExitPublishTheControlsTooltip)
{
    struct Step
    {
        const char* action;
        juce::Component* target;
        const char* expectedId;
        const char* expectedFallback;
    };
    // The rows run against one controller, so each starts from the state the previous row left.
    // The last row, for example, expects "undo" only because the move before it set that id;
    // inserting or reordering rows can change later expectations.
    const Step steps[] = {
        {"enter", &undo, "undo", ""},
        {"move", &undo, "undo", ""},
        {"exit", &undo, "", ""},
        // From a control with an id to one with neither id nor text: both stay empty.
        {"enter", &undo, "undo", ""},
        {"move", &plain, "", ""},
        {"enter", &plain, "", ""},
        // A tooltip client without an id shows its own text until the mouse leaves it.
        {"enter", &client, "", "Own tooltip"},
        {"move", &client, "", "Own tooltip"},
        {"exit", &client, "", ""},
        // An empty id counts as an id: entering clears both values.
        {"enter", &client, "", "Own tooltip"},
        {"enter", &emptyId, "", ""},
        // Moving onto a control with an id picks it up without an enter.
        {"move", &undo, "undo", ""},
        {"exit", &plain, "undo", ""},
    };

    int index = 0;
    for (const auto& step : steps)
    {
        auto& target = *step.target;
        // Wrapped in a juce::String so that == compares characters and not pointers. Any word
        // other than "enter" or "move" runs as an exit.
        const juce::String action(step.action);
        if (action == "enter")
            enter(target);
        else if (action == "move")
            move(target);
        else
            exit(target);
        EXPECT_EQ(id(), step.expectedId) << "step " << index << " (" << step.action << ")";
        EXPECT_EQ(fallback(), step.expectedFallback) << "step " << index << " (" << step.action << ")";
        ++index;
    }
}

TEST_F(TooltipFixture, LanguageFollowsThePreference)
{
    // The index counts allowed values from 1. English is the only one here, so it gives 1, and 0
    // means that the current value is not in the list.
    EXPECT_EQ(controller.languageId.toString(), "en");
    EXPECT_EQ(static_cast<int>(controller.languageIndex.getValue()), 1);

    preference.setProperty(TarnelDigital::Settings::IDs::Value, "Deutsch", nullptr);
    EXPECT_EQ(controller.languageId.toString(), "de");
    EXPECT_EQ(static_cast<int>(controller.languageIndex.getValue()), 0); // not an allowed value here

    // The language was "de" just before, so "en" shows that an unknown name falls back to English
    // and does not keep the last language.
    preference.setProperty(TarnelDigital::Settings::IDs::Value, "Klingon", nullptr);
    EXPECT_EQ(controller.languageId.toString(), "en");

    // juce::String's constructor from a plain char pointer expects ASCII, hence fromUTF8 for this
    // name.
    preference.setProperty(TarnelDigital::Settings::IDs::Value, juce::String::fromUTF8(kFrenchName), nullptr);
    EXPECT_EQ(controller.languageId.toString(), "fr");
}

TEST_F(TooltipFixture, LanguageIndexSetsTheAllowedValueAndIgnoresOthers)
{
    // A ValueTree is a handle to shared data, so appending to this child changes the preference
    // that the controller follows. The list becomes English, Svenska, which makes index 2 stand
    // for Svenska.
    auto constraints = preference.getChildWithName(TarnelDigital::Settings::IDs::Constraints);
    constraints.appendChild(juce::ValueTree(TarnelDigital::Settings::IDs::AllowedValue,
                                            {{TarnelDigital::Settings::IDs::Value, "Svenska"}}),
                            nullptr);

    controller.languageIndex = 2;
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return controller.languageId.toString() == "sv"; }));
    EXPECT_EQ(preference.getProperty(TarnelDigital::Settings::IDs::Value).toString(), "Svenska");

    // With two allowed values the valid indexes are 1 and 2; these are the neighbours on both
    // sides and a negative number.
    for (const int outOfRange : {0, 3, -1})
    {
        controller.languageIndex = outOfRange;
        // Without this delivery the next check would pass trivially, before the controller had had
        // a chance to react.
        ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the value's change has arrived
        EXPECT_EQ(preference.getProperty(TarnelDigital::Settings::IDs::Value).toString(), "Svenska")
            << outOfRange;
    }
}

TEST(PreferenceTree, AllowedValuesOnlyForDiscreteConstraints)
{
    namespace Ids = TarnelDigital::Settings::IDs;
    using TarnelDigital::Settings::PreferencesContainer;

    auto preference = makeTooltipLanguagePreference();
    EXPECT_EQ(PreferencesContainer::getAllowedValues<juce::String>(preference),
              std::vector<juce::String>{"English"});

    auto constraints = preference.getChildWithName(Ids::Constraints);
    // A child of another type must be skipped, not read as an allowed value.
    constraints.appendChild(juce::ValueTree("Comment"), nullptr);
    constraints.appendChild(juce::ValueTree(Ids::AllowedValue, {{Ids::Value, "Deutsch"}}), nullptr);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(PreferencesContainer::getAllowedValues<juce::String>(preference),
              (std::vector<juce::String>{"English", "Deutsch"}));

    // The AllowedValue children are still in place, so the empty result comes from the type alone.
    constraints.setProperty(Ids::Type, Ids::RangeType, nullptr);
    EXPECT_TRUE(PreferencesContainer::getAllowedValues<juce::String>(preference).empty());

    preference.removeChild(constraints, nullptr);
    EXPECT_TRUE(PreferencesContainer::getAllowedValues<juce::String>(preference).empty());

    // With the constraints removed, the controller must still be constructible, and its index
    // rests at 0.
    juce::Component owner;
    TooltipController controller(owner, preference);
    EXPECT_EQ(static_cast<int>(controller.languageIndex.getValue()), 0);
}
} // namespace TooltipControllerTestsFile
