#include "UI/Header/Header.h"

Header::Header(ApplicationState&, bool)
    : ImagePanel("background_header_bar.png")
{
    setName("Header");
    menuButton = VARO::PanelArt::button("MenuButton", "Button_Menu");
    jassert(menuButton != nullptr);
    menuButton->getProperties().set("Tooltip", "menu");
    menuButton->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    menuButton->onClick = [this]
    {
        if (openMenuCallback)
            openMenuCallback();
    };
    addAndMakeVisible(*menuButton);
}

Header::~Header() = default;

void Header::resized()
{
    menuButton->setBounds(menuButtonBounds);
}
