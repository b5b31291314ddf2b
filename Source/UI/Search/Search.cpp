#include "UI/Search/Search.h"

Search::Search(ApplicationState&)
    : ImagePanel("background_IR_List_panel.png")
    , emptyList(VARO::PanelArt::svg("Background_Blank_IR_List.svg"))
{
    setName("Search");
    if (emptyList != nullptr)
    {
        emptyList->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*emptyList);
    }
}

Search::~Search() = default;

void Search::resized()
{
    // The list area under the search header.
    if (emptyList != nullptr)
        emptyList->setBounds(4, 45, 845, 400);
}
