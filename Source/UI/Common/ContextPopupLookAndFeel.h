#pragma once

#include "UI/Common/DefaultLookAndFeel.h"

namespace UI::Common
{
// The look of the right-click menus of the library tree and the IR list: the product's
// look-and-feel with a smaller menu font and tighter items.
//
// Views hold it through SharedContextPopupLookAndFeel and give it to their juce::PopupMenu with
// setLookAndFeel before showing it. The one instance lives while any view holds it, so it never
// outlives the editors (a process-wide static would outlive them and the typefaces it holds).
class ContextPopupLookAndFeel : public VAROStyle::DefaultLookAndFeel
{
public:
    ContextPopupLookAndFeel();

    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
};

using SharedContextPopupLookAndFeel = juce::SharedResourcePointer<ContextPopupLookAndFeel>;

// Options that open a context menu at the mouse as a child of `parent`, so the menu takes the
// parent's scale.
juce::PopupMenu::Options makeScaledPopupOptions(juce::Component& parent, const juce::MouseEvent& event);

// The view whose scale the context menus of the views inside it take (the main view). Views find it
// among their parents, so they need not know which view it is.
class ContextMenuHost
{
public:
    virtual ~ContextMenuHost() = default;
    virtual juce::Component& getContextMenuParent() = 0;
};
} // namespace UI::Common
