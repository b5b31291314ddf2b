#pragma once

#include "UI/Common/OneShotButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ApplicationState;

namespace VARO::Imaging
{
class SingleImageResampler;
}

// The about page (512 x 418): the product's artwork and faded logo, its title, the version with its
// build number, the platform and the maker's copyright line, a link to the maker's site and the
// trademark notice. Its close button clears the run-time flag that shows it.
class AboutPage : public juce::Component
{
public:
    explicit AboutPage(ApplicationState& state);
    ~AboutPage() override;

    // The maker's home page, which the link shows and opens.
    static constexpr const char* webAddress = "https://tarneldigital.com";

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The link to the maker's site: its own text drawing; a click opens the address in the desktop's
    // browser through an argument list (http and https only), never through a shell.
    class LinkButton : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
        // What a click opens the address with; null: the process's child-process launcher.
        std::function<bool(const juce::String& address)> openAddress;

    protected:
        void clicked() override;
    };

    juce::Button& getCloseButton() noexcept { return close; }
    LinkButton& getWebLink() noexcept { return *webLink; }
    const juce::String& getVersionText() const noexcept { return versionText; }
    const juce::Image& getLogoImage() const noexcept { return logoImage; }

    // The version, platform and copyright lines.
    static juce::String buildVersionText();

private:
    ApplicationState& appState;
    juce::Image backgroundImage;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;
    juce::Image logoImage;
    OneShotButton close{"CloseButton", juce::DrawableButton::ImageStretched};
    juce::String trademarkText;
    juce::String versionText;
    std::unique_ptr<LinkButton> webLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPage)
};
