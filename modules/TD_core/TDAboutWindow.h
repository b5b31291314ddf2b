#pragma once

#include "TD_core/TDPopupWindow.h"
#include "TD_core/VellisLabels.h"

// A link of the maker's kit: its address as text, underlined and brighter while the mouse is over
// it or it is pressed.
class TDLinkButton : public FloatPrecisionTextButton
{
public:
    TDLinkButton();

    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    juce::String displayedText;

private:
    juce::SharedResourcePointer<TDColors> tdColours;
    juce::SharedResourcePointer<TDFonts> tdFonts;
    juce::SharedResourcePointer<TDComponentNames> componentNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDLinkButton)
};

// The maker's about window: a centred column of a title, the version and system line, the maker's
// notice, a link to the maker's site and the trademark notice.
class TDAboutWindow : public TDPopupWindow
{
public:
    TDAboutWindow();

    void paintOverChildren(juce::Graphics&) override {}
    void placeComponents() override;

    // The version and system line: version, " (", CPU text, " ", architecture, "), ", system name.
    static juce::String makeVersionLine(const juce::String& version, const juce::String& cpuBrand,
                                        const juce::String& architecture, const juce::String& systemName);
    // The CPU brand cut after its first blank (kept), then after its first "(" (kept).
    static juce::String shortCpuText(const juce::String& cpuBrand);
    // This machine's architecture as the kernel reports it ("x64" for x86_64, "arm64" for aarch64).
    static juce::String runningArchitecture();
    // The version line for the system this runs on.
    static juce::String makeVersionLineForThisSystem(const juce::String& version);

    VellisCentredLabel titleLine{"title_label", {}};
    VellisCentredLabel versionLine{"version_label", {}};
    VellisCentredLabel noticeLine{"notice_label", {}};
    TDLinkButton link;
    VellisCentredLabel trademarkLine{
        "trademark_label",
        "VST is a trademark of Steinberg Media Technologies GmbH, registered in Europe and other countries."};

private:
    juce::SharedResourcePointer<TDFonts> tdFonts;
    juce::SharedResourcePointer<TDColors> tdColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDAboutWindow)
};
