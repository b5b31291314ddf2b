/*
 * Shows one of five stacked images to reflect a runtime flag, the hover state and whether the
 * control is enabled. Each of those inputs leads to updateVisual, which picks the image from
 * scratch. A press only writes the flag; the picture follows through routing.onChange, just as it
 * does when the flag is changed elsewhere.
 */
#include "UI/Footer/RoutingSelector.h"

#include "Common/E2E.h"
#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"

RoutingSelector::RoutingSelector(ApplicationState& stateToUse)
    : state(stateToUse)
    , routing(state.getRuntime(), ApplicationState::RoutingIsStereoId, nullptr, true)
{
    setName("RoutingSelector");
    // The order must match the Look enum, because updateVisual and getLook convert between a Look
    // and an index into images by a plain cast.
    const char* files[] = {"Button_mono_greyed_out.svg", "Button_mono.svg", "Button_mono_hover.svg",
                           "Button_stereo.svg", "Button_stereo_hover.svg"};
    for (size_t i = 0; i < images.size(); ++i)
    {
        images[i] = VARO::PanelArt::svg(files[i]);
        // An empty image takes the place of one that failed to load, so the loops over images can
        // dereference every entry.
        if (images[i] == nullptr)
            images[i] = std::make_unique<Halcyra::SVGComponents::StaticImageComponent>(nullptr, 0);
        // The images ignore the mouse so that enter, exit and press reach the selector itself.
        images[i]->setInterceptsMouseClicks(false, false);
        addChildComponent(*images[i]);
    }
    getProperties().set("Tooltip", "routingSelector");
    VARO::E2E::setTestId(*this, "routing");
    updateVisual();
    routing.onChange = [this]
    {
        updateVisual();
    };
    updateInteractivity();
}

RoutingSelector::~RoutingSelector()
{
    // The callback captures this, so it is cleared before the members go away.
    routing.onChange = nullptr;
}

void RoutingSelector::setInteractive(bool shouldBeInteractive)
{
    if (interactive == shouldBeInteractive)
        return;
    interactive = shouldBeInteractive;
    updateVisual();
    updateInteractivity();
}

RoutingSelector::Look RoutingSelector::getLook() const noexcept
{
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i]->isVisible())
            return static_cast<Look>(i);
    return Look::monoGreyed;
}

void RoutingSelector::updateVisual()
{
    for (auto& image : images)
        image->setVisible(false);
    auto look = Look::monoGreyed;
    if (interactive)
        look = routing.get() ? (hovered ? Look::stereoHover : Look::stereo)
                             : (hovered ? Look::monoHover : Look::mono);
    images[static_cast<size_t>(look)]->setVisible(true);
}

void RoutingSelector::updateInteractivity()
{
    // With both arguments false, clicks pass through to whatever lies behind the selector.
    setInterceptsMouseClicks(interactive, interactive);
    setMouseCursor(interactive ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void RoutingSelector::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    updateVisual();
}

void RoutingSelector::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    updateVisual();
}

void RoutingSelector::mouseDown(const juce::MouseEvent&)
{
    if (interactive)
        routing.setValue(!routing.get());
}

void RoutingSelector::resized()
{
    for (auto& image : images)
        image->setBounds(getLocalBounds());
}
