#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/LoadingSpinner.h"
#include "UI/Common/PanelArt.h"
#include "UI/Search/ImpulseList/ImpulseList.h"

#include <functional>
#include <memory>

class ApplicationState;

// The IR list panel (853 x 449): the search header over the list of IRs. It shows the folder in
// view (RUNTIME "DisplayedDirectory") as the table of its IRs, keeps the selected row across list
// refreshes by its path digest, loads a double-clicked row into the selected slot and opens the
// info popup of a row. Message thread only.
class Search : public ImagePanel
{
public:
    explicit Search(ApplicationState& state);
    ~Search() override;

    void resized() override;

    std::function<void(const juce::String&)> selectLibraryItem;
    std::function<void()> flashLibrarySelection;
    std::function<void()> onListUpdated;

    ImpulseList& getImpulseList() noexcept { return impulseList; }
    LoadingSpinner& getSpinner() noexcept { return spinner; }
    // Applies the view model's snapshot now (normally one message-loop turn after it changed).
    void applyListSnapshot();

    static constexpr int listX = 4, listY = 45, listWidth = 845, listHeight = 400;

private:
    void requestFolder();

    ApplicationState& appState;
    ValueWrapper<juce::File> displayedDirectory;
    ValueWrapper<juce::String> selectedListIR;
    ValueWrapper<juce::String> displayedInfo;
    ImpulseList impulseList;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> emptyList;
    LoadingSpinner spinner;
    bool applyPosted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Search)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Search)
};
