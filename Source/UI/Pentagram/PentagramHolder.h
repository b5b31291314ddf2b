#pragma once

#include "UI/Common/PanelArt.h"

class ApplicationState;

// The pentagon whose corners are the five slots; the slot buttons and the blend marker come with
// their own view.
class Pentagram : public juce::Component
{
public:
    explicit Pentagram(ApplicationState& state);
    ~Pentagram() override;

    void resized() override;

private:
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Pentagram)
};

// The mixer panel (381 x 381): its background with the pentagon as its only child.
class PentagramHolder : public ImagePanel
{
public:
    explicit PentagramHolder(ApplicationState& state);
    ~PentagramHolder() override;

    void resized() override;

    Pentagram pentagram;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PentagramHolder)
};
