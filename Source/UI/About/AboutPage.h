#pragma once

#include "UI/Common/PopupCard.h"

class ApplicationState;

// The about page (512 x 418): the product's mark and name, its version and system, the maker's
// notice.
class AboutPage : public PopupCard
{
public:
    explicit AboutPage(ApplicationState& state);
    ~AboutPage() override;

    void paint(juce::Graphics& g) override;

private:
    juce::Image logo;
    juce::String versionLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPage)
};
