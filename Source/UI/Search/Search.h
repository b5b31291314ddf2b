#pragma once

#include "UI/Common/PanelArt.h"

#include <functional>

class ApplicationState;

// The IR list panel (853 x 449): the search header over the list of IRs.
class Search : public ImagePanel
{
public:
    explicit Search(ApplicationState& state);
    ~Search() override;

    void resized() override;

    std::function<void(const juce::String&)> selectLibraryItem;
    std::function<void()> flashLibrarySelection;
    std::function<void()> onListUpdated;

private:
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> emptyList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Search)
};
