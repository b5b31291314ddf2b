/*
 * Draws the about window's link and lays out its text lines, and builds the version text from the
 * processor, architecture and system names. The constructor only adds the children;
 * placeComponents gives them fonts and bounds, all scaled from the window's height, so it has to
 * run again after a size change.
 */
#include "TD_core/TDAboutWindow.h"

#include <sys/utsname.h>

TDLinkButton::TDLinkButton()
{
    setTitle(componentNames->website.name);
    setName(componentNames->website.name);
    setDescription(componentNames->website.description);
    setHelpText(componentNames->website.helpText);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void TDLinkButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto highlighted = isMouseOver || isButtonDown;
    const auto area = getLocalBoundsFloat();
    g.setColour(highlighted ? tdColours->colour39 : tdColours->colour11);
    // withHeight returns a copy, so underlining it leaves the shared font as it was. The text
    // takes 60% of the button's height: 12 in a button 20 high.
    auto font = (highlighted ? tdFonts->lightFont2 : tdFonts->lightFont3).withHeight(0.6f * area.getHeight());
    font.setUnderline(highlighted);
    g.setFont(font);
    g.drawText(displayedText, area, juce::Justification::centred, false);
}

TDAboutWindow::TDAboutWindow()
{
    for (auto* child : std::initializer_list<juce::Component*>{&titleLine, &versionLine, &noticeLine, &link,
                                                               &trademarkLine})
        addAndMakeVisible(child);
}

juce::String TDAboutWindow::shortCpuText(const juce::String& cpuBrand)
{
    auto text = cpuBrand;
    // indexOfChar gives -1 when the character is absent, so a name with neither a blank nor a
    // bracket, or an empty one, passes unchanged.
    if (const auto blank = text.indexOfChar(' '); blank >= 0)
        text = text.substring(0, blank + 1);
    if (const auto bracket = text.indexOfChar('('); bracket >= 0)
        text = text.substring(0, bracket + 1);
    return text;
}

juce::String TDAboutWindow::makeVersionLine(const juce::String& version, const juce::String& cpuBrand,
                                            const juce::String& architecture, const juce::String& systemName)
{
    return version + " (" + shortCpuText(cpuBrand) + " " + architecture + "), " + systemName;
}

juce::String TDAboutWindow::runningArchitecture()
{
    utsname names{};
    // If the call fails the architecture is empty, and the version line is still built without it.
    if (::uname(&names) != 0)
        return {};
    const juce::String machine(names.machine);
    if (machine == "x86_64" || machine == "amd64")
        return "x64";
    if (machine == "aarch64")
        return "arm64";
    // Other machine names are shown as the system reports them.
    return machine;
}

juce::String TDAboutWindow::makeVersionLineForThisSystem(const juce::String& version)
{
    return makeVersionLine(version, juce::SystemStats::getCpuModel().trim(), runningArchitecture(),
                           juce::SystemStats::getOperatingSystemName());
}

void TDAboutWindow::placeComponents()
{
    const auto area = getLocalBoundsFloat();
    const auto fx = area.getX();
    const auto fy = area.getY();
    const auto W = area.getWidth();
    const auto H = area.getHeight();
    const auto centreX = fx + W / 2.0f;

    // Centres an item horizontally and takes the height of its middle, not of its top edge.
    const auto place = [centreX](FloatPrecisionPositioner& item, float width, float height, float centreY)
    {
        item.setBoundsFloat(centreX - width / 2.0f, centreY - height / 2.0f, width, height);
    };

    titleLine.setFont(tdFonts->mediumFont.withHeight(0.072f * H));
    // The box is 2.4 times the font height. With H = 400 the font is 28.8 high and the box 69.12,
    // centred at 156, so it spans 121.44 to 190.56.
    place(titleLine, W, 2.4f * 0.072f * H, fy + 0.39f * H);

    versionLine.setFont(tdFonts->regularFont.withHeight(0.049f * H));
    place(versionLine, W, 0.049f * H, fy + 0.6f * H);

    noticeLine.setFont(tdFonts->boldFont.withHeight(0.048f * H));
    place(noticeLine, W, 0.048f * H, fy + 0.67f * H);

    place(link, 7.0f * 0.05f * H, 0.05f * H, fy + 0.74f * H);

    const auto trademarkHeight = 0.024f * H;
    trademarkLine.setFont(tdFonts->lightFont.withHeight(trademarkHeight));
    // Placed from the bottom edge up: the centre lies 1.1 text heights above the margin, which
    // leaves 0.6 of a text height between the box and the margin.
    place(trademarkLine, 0.8f * W, trademarkHeight, fy + H - margin - 1.1f * trademarkHeight);
}
