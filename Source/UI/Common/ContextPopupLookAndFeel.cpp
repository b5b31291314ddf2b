/*
 * Gives context menus smaller text and rows, and turns a mouse event into menu options. The
 * inherited item drawing calls getPopupMenuFont virtually, so measuring and painting start from
 * the same 15-high font.
 */
#include "UI/Common/ContextPopupLookAndFeel.h"

#include <cmath>

namespace UI::Common
{
ContextPopupLookAndFeel::ContextPopupLookAndFeel()
{
    addEmbeddedTypefaces();
}

juce::Font ContextPopupLookAndFeel::getPopupMenuFont()
{
    return makeFont(15.0f);
}

void ContextPopupLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                        int /*standardMenuItemHeight*/, int& idealWidth,
                                                        int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    idealHeight = 27;
    // A text 80.2 wide gives 81 + 30 = 111; the inherited drawing insets take 24 of the 30.
    idealWidth = static_cast<int>(std::ceil(getPopupMenuFont().getStringWidthFloat(text))) + 30;
}

juce::PopupMenu::Options makeScaledPopupOptions(juce::Component& parent, const juce::MouseEvent& event)
{
    // The event's position is relative to its component, while the target area is in screen
    // coordinates.
    auto position = event.getPosition();
    if (event.eventComponent != nullptr)
        position = event.eventComponent->localPointToGlobal(position);

    return juce::PopupMenu::Options().withParentComponent(&parent).withTargetScreenArea(
        juce::Rectangle<int>(position.x, position.y, 0, 0));
}
} // namespace UI::Common
