/*
 * Builds and draws a fixed-size page whose texts and images are prepared once in the constructor
 * and then only painted. The constructor creates the link before it sets the size, because sizing
 * runs resized(), which measures the link's text to place it. Painting layers the background, the
 * faded emblem and three text blocks, while the two buttons are child components drawn on top.
 * Closing goes through the runtime state tree rather than a direct call to the owner, and a click
 * on the link goes to a replaceable function or the shared launcher.
 */
#include "UI/About/AboutPage.h"

#include "Common/BuildInfo.h"
#include "State/ApplicationState.h"
#include "State/ValueWrapper.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/SingleImageResampler.h"

namespace
{
std::unique_ptr<juce::Drawable> aboutDrawable(const juce::Image& image)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage(image);
    return drawable;
}
} // namespace

AboutPage::AboutPage(ApplicationState& state)
    : appState(state)
    , backgroundImage(ImageUtils::loadImageResource("info_bg.png"))
    , logoImage(ImageUtils::loadImageResource("Settings_Logo.png"))
{
    setName("AboutPage");
    close.setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    close.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    // The visible text is the address without its scheme, while the URL keeps the scheme for
    // opening.
    webLink = std::make_unique<LinkButton>(
        juce::String(webAddress).fromFirstOccurrenceOf("://", false, false), juce::URL(webAddress));

    // The page's own decoded copy, faded once.
    if (logoImage.isValid())
        logoImage.multiplyAllAlphas(0.5f);

    addAndMakeVisible(close);
    close.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    close.getProperties().set("Tooltip", "aboutClose");
    const auto normal = aboutDrawable(ImageUtils::loadImageResource("icn_info_close.png"));
    const auto over = aboutDrawable(ImageUtils::loadImageResource("icn_info_close_hover.png"));
    // The button copies the drawables it is given, so the two local ones may be destroyed when the
    // constructor ends. The pressed state reuses the normal image, so only hovering changes the
    // picture.
    close.setImages(normal.get(), over.get(), normal.get(), normal.get(), normal.get(), over.get(),
                    normal.get(), normal.get());
    close.onClick = [this]
    {
        // The main view deletes the page within this write; nothing of the page is touched after it.
        ValueWrapper<bool>(appState.getRuntime(), ApplicationState::ShowAboutPageId, nullptr, false)
            .setValue(false);
    };
    close.setButtonStyle(juce::DrawableButton::ImageFitted);

    setSize(512, 418);

    trademarkText =
        "VST is a trademark of Steinberg Media Technologies GmbH,\nregistered in Europe and other countries";
    versionText = buildVersionText();

    webLink->getProperties().set("Tooltip", "aboutWebLink");
    webLink->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(*webLink);

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, backgroundImage);
    resized();
}

AboutPage::~AboutPage()
{
    webLink.reset();
}

// The architecture is chosen when compiling, so it describes the build and not the machine: an x64
// build running under translation on an ARM computer still reports x64.
juce::String AboutPage::buildVersionText()
{
#if defined(__x86_64__) || defined(_M_X64)
    const juce::String architecture("x64");
#elif defined(__aarch64__) || defined(_M_ARM64)
    const juce::String architecture("arm64");
#else
    const juce::String architecture("x86");
#endif
    const auto system = juce::SystemStats::getOperatingSystemName().replace("Mac OSX", "macOS");
    return VARO::BuildInfo::versionWithBuild() + "\n" + architecture + " - " + system + "\n" +
           juce::String(juce::CharPointer_UTF8("\xc2\xa9 2026 Tarnel Digital. All rights reserved."));
}

void AboutPage::resized()
{
    close.setBounds(static_cast<int>(static_cast<float>(getWidth()) - 36.0f), 8, 24, 24);
    if (webLink != nullptr)
    {
        // Measured in the same 22-point font that LinkButton::paintButton draws with, so a change
        // to one needs the same change in the other. The extra 22 pixels leave room around the
        // text; a width of 201 on the 512-pixel page puts the left edge at 256 - 100 = 156.
        const auto w = static_cast<int>(
            VARO::PanelArt::font(22.0f).getStringWidthFloat(webLink->getButtonText()) + 22.0f);
        webLink->setBounds(getWidth() / 2 - w / 2, 301, w, 30);
    }
}

namespace
{
// The part of "Settings_Logo.png" above its word mark.
constexpr float logoEmblemShare = 0.7f;
} // namespace

void AboutPage::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (backgroundResampler != nullptr && backgroundImage.isValid())
        backgroundResampler->drawImage(g, 0);

    // The faded logo's emblem only, in the top-left corner: its word mark would run into the title.
    if (logoImage.isValid())
    {
        // The clipped image shares the logo's pixels instead of copying them, so making it on each
        // paint is cheap.
        const auto emblem = logoImage.getClippedImage(
            {0, 0, logoImage.getWidth(), juce::roundToInt(logoImage.getHeight() * logoEmblemShare)});
        g.drawImage(emblem, juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(W / 3), 120.0f),
                    juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
    }

    // Everything sits inside an 8-pixel margin, and the clamps keep sizes from going negative on a
    // tiny component. At 512 x 418, wI is 496, hI 402, s 30, hA 372 and half 201. The trademark
    // then covers y 380 to 410, the version text starts at 209, and the title's box runs from 8 to
    // 179 with its text resting on the bottom edge.
    const int wI = std::max(0, W - 16), hI = std::max(0, H - 16);
    const int s = std::min(hI, 30), hA = hI - s, half = hI / 2;

    g.setColour(juce::Colour(0xff686868));
    g.setFont(VARO::PanelArt::font(12.0f));
    g.drawFittedText(trademarkText, 8, 8 + hA, wI, s, juce::Justification::centredBottom, 2);

    g.setColour(juce::Colour(0xffbcbcbc));
    g.setFont(VARO::PanelArt::font(22.0f));
    g.drawFittedText(versionText, 8, H / 2, wI, std::min(hA, half), juce::Justification::centredTop, 3);

    g.setColour(juce::Colours::white);
    g.setFont(VARO::PanelArt::font(62.0f));
    g.drawFittedText("VARO Studio", 8, 8, wI, hA - std::min(hA, half), juce::Justification::centredBottom, 1);
}

void AboutPage::LinkButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = juce::Colour(0xffbcbcbc);
    // Being disabled wins over hovering, and the pressed colour needs the pointer to be over the
    // link as well.
    if (!isEnabled())
        colour = juce::Colour(0x66bcbcbc);
    else if (highlighted)
        colour = down ? juce::Colours::white.darker(1.3f) : juce::Colours::white;
    g.setColour(colour);
    g.setFont(VARO::PanelArt::font(22.0f));
    g.drawText(getButtonText(),
               juce::Rectangle<float>(1.0f, 0.0f, std::max(0.0f, static_cast<float>(getWidth()) - 2.0f),
                                      static_cast<float>(getHeight())),
               juce::Justification::centred, true);
}

void AboutPage::LinkButton::clicked()
{
    // Passing false leaves out any parameters held separately by the URL object.
    const auto address = getURL().toString(false);
    if (openAddress)
    {
        openAddress(address);
        return;
    }
    // The launcher is shared by all holders and lives only as long as one of them exists, so this
    // local pointer creates it if needed and keeps it alive during the call.
    juce::SharedResourcePointer<ChildProcessLauncher> launcher;
    launcher->openWebAddress(address);
}
