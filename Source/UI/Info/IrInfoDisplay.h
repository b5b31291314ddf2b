#pragma once

#include "UI/Common/PopupCard.h"
#include "UI/Info/IrInfoSource.h"

class ApplicationState;

// The details of one IR (582 x 362) over its artwork: name, the product (IR pack) it comes from
// with the product's picture, the folder it lies in (a click shows the file in the file manager),
// and its sample rate, bit depth, length and channel count. The main view fills it from RUNTIME
// "DisplayedInfo" (fill) and shows it in its overlay. Message thread only.
class IrInfoDisplay : public PopupCard, private juce::Timer
{
public:
    explicit IrInfoDisplay(ApplicationState& state);
    ~IrInfoDisplay() override;

    // Takes what the main view read from "DisplayedInfo" and refreshes the texts.
    void fill(const IrInfoSource::Content& content);
    void updateDisplay();
    void tryCatalogueLookup();

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // The product name of a demo-pack file, from the table of the demo files' name prefixes; empty
    // for files outside the demo pack.
    static juce::String findDemoPackProductName(const juce::File& irFile, const juce::File& demoPackDir);
    // The text shortened symmetrically around "..." to fit maxWidth.
    static juce::String centerTrimPath(const juce::String& text, const juce::Font& font, int maxWidth);
    // The folder as the popup shows it: below the first of the roots that holds it (compared at
    // path separators), the root's name followed by the rest; otherwise the full path.
    static juce::String folderDisplayText(const juce::String& folder, const juce::StringArray& roots);
    // Sample-rate, bit-depth and channel texts as the table shows them.
    static juce::String sampleRateText(const juce::String& rate);
    static juce::String channelsText(int channels);

    juce::ValueTree irEntry;
    juce::File irFile;
    juce::Image artwork;
    juce::Image placeholderImage;
    juce::String packName{"IR Pack"};
    juce::String irName;
    juce::String folderText;
    juce::String sampleRateValue, bitDepthValue, lengthValue, channelsValue;
    juce::String infoUrl;
    bool catalogueMatched = false;
    int pathLineY = 0;

    // Opens web addresses and folders; tests put a recorder in its place.
    std::function<bool(const juce::StringArray&)> launch;

private:
    void timerCallback() override;
    bool isOverFolderLine(juce::Point<int> position) const;
    bool isOverProduct(juce::Point<int> position) const;

    ApplicationState& appState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IrInfoDisplay)
};
