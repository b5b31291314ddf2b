#pragma once

#include "State/ValueWrapper.h"
#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class ApplicationState;

// The footer's mono/stereo switch. Shows the routing of the runtime flag "RoutingIsStereo" (the one
// the audio engine reads) and flips it on a mouse press, without undo. It works only while the
// instance itself is stereo; otherwise it shows a greyed mono image and lets clicks through.
class RoutingSelector : public juce::Component
{
public:
    enum class Look
    {
        monoGreyed,
        mono,
        monoHover,
        stereo,
        stereoHover
    };

    explicit RoutingSelector(ApplicationState& state);
    ~RoutingSelector() override;

    void setInteractive(bool shouldBeInteractive);
    bool isInteractive() const noexcept { return interactive; }

    // The image shown now.
    Look getLook() const noexcept;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void resized() override;

private:
    void updateVisual();
    void updateInteractivity();

    ApplicationState& state;
    bool interactive = false;
    bool hovered = false;
    ValueWrapper<bool> routing;
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, 5> images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RoutingSelector)
};
