#pragma once

#include "UI/Common/PanelArt.h"

#include <functional>

class ApplicationState;

// The library panel (381 x 332): the breadcrumb band over the folder tree of the library roots.
// The main view shows the panel's popups (the add-folder scan) in its overlay through the two
// callbacks below.
class LibrarySection : public ImagePanel
{
public:
    explicit LibrarySection(ApplicationState& state);
    ~LibrarySection() override;

    std::function<void(juce::Component*)> showPopup;
    std::function<void()> hidePopup;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibrarySection)
};
