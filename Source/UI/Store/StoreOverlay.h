#pragma once

#include "State/StoreCatalogue.h"
#include "UI/Common/LoadingSpinner.h"
#include "UI/Store/StoreWebView.h"

#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace VARO::Imaging
{
class SingleImageResampler;
}

// The store window: the maker's store page in the web view under a title row (store icon, "Store",
// close button). A spinner turns until the page has finished loading and has said that it is ready,
// however long that takes; when the page cannot be shown (it cannot be reached, the server answers
// with an error, the web view's process dies or the helper is missing or ends) a message takes its
// place. The page learns the installed library folders through the web view's bridge (only a page of
// the store's origin).
class StoreOverlay : public juce::Component, private juce::Timer
{
public:
    StoreOverlay(const juce::StringArray& installedFolders, const StoreCatalogue::Addresses& addresses);
    ~StoreOverlay() override;

    static juce::String unableToConnectMessage()
    {
        return "Unable to connect.\nPlease check your internet connection.";
    }
    static juce::String updateMessage()
    {
        return "Please update VARO Studio to\nview the latest store content.";
    }

    // Shows the text in place of the page, for good: the page is never shown over it.
    void showErrorMessage(const juce::String& text);

    // Run by the close button; the owner may delete the panel inside it.
    std::function<void()> onClose;

    // Where new windows of the page go (the desktop's browser for http and https addresses only).
    std::function<void(const juce::String& address)> onOpenAddress;

    void paint(juce::Graphics& g) override;
    void resized() override;

    bool isPageShown() const { return browser.isVisible(); }
    bool isPageInitialised() const noexcept { return pageInitialised; }
    bool isPageLoaded() const noexcept { return pageLoaded; }
    const juce::String& getErrorMessage() const noexcept { return errorMessage; }
    const LoadingSpinner& getSpinner() const noexcept { return spinner; }
    StoreWebView& getBrowser() noexcept { return browser; }
    juce::Button* getCloseButton() noexcept { return closeButton.get(); }
    juce::Rectangle<int> getMessageArea() const;

private:
    void timerCallback() override;
    void startBrowserWhenShowing();
    void reveal();
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    juce::Image backgroundImage;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> storeIcon;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> closeButton;
    LoadingSpinner spinner;
    StoreWebView browser;
    const juce::StringArray folders;
    const StoreCatalogue::Addresses addresses;
    bool browserStarted = false;
    bool pageInitialised = false;
    bool pageLoaded = false;
    bool messageShown = false;
    juce::String errorMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreOverlay)
};
