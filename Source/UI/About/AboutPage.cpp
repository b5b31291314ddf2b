#include "UI/About/AboutPage.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

AboutPage::AboutPage(ApplicationState&)
    : PopupCard("AboutPage", {}, 512, 418)
    , logo(VARO::PanelArt::image("Settings_Logo.png"))
{
#if defined(JucePlugin_VersionString)
    const juce::String version(JucePlugin_VersionString);
#else
    const juce::String version("1.0.0");
#endif
    versionLine = "Version " + version + " (" +
                  juce::SystemStats::getCpuModel().upToFirstOccurrenceOf("(", false, false).trim() + ", " +
                  juce::SystemStats::getOperatingSystemName() + ")";
}

AboutPage::~AboutPage() = default;

void AboutPage::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
    const int w = getWidth();
    if (logo.isValid())
    {
        g.setOpacity(0.5f);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        const auto area = juce::Rectangle<float>(0.0f, 0.0f, 433.0f, 471.0f) * 0.38f;
        g.drawImage(logo, area.withCentre({w / 2.0f, 120.0f}));
        g.setOpacity(1.0f);
    }
    g.setColour(juce::Colours::white);
    g.setFont(VARO::PanelArt::font(26.0f, "Bold"));
    g.drawText("VARO Studio", 0, 222, w, 34, juce::Justification::centred);
    g.setColour(VAROStyle::PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(14.0f));
    g.drawFittedText(versionLine, 32, 262, w - 64, 36, juce::Justification::centred, 2);
    g.setColour(VAROStyle::PopupStyle::sectionLabel);
    g.drawText(juce::String(juce::CharPointer_UTF8("\xc2\xa9 ")) +
                   juce::String(__DATE__).getLastCharacters(4) + " Tarnel Digital",
               0, 310, w, 20, juce::Justification::centred);
    g.setColour(VAROStyle::PopupStyle::hintText);
    g.drawText("tarneldigital.com", 0, 334, w, 20, juce::Justification::centred);
    g.setColour(VAROStyle::PopupStyle::sectionLabel.withAlpha(0.7f));
    g.setFont(VARO::PanelArt::font(10.0f, "Light"));
    g.drawFittedText(
        "VST is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries.",
        40, 372, w - 80, 30, juce::Justification::centred, 2);
}
