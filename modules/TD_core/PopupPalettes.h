#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Shared palettes and fonts of the maker's popup windows. Hold them through
// juce::SharedResourcePointer: one instance while any holder exists, fresh defaults after the last
// holder has gone.

// 27 colours. Entry 0 is the card background; 7, 8 and 9 the close button's circle pressed, under the
// mouse and otherwise.
struct PopupColors
{
    static constexpr int cardBackground = 0;
    static constexpr int quitButtonDown = 7;
    static constexpr int quitButtonOver = 8;
    static constexpr int quitButtonNormal = 9;

    const juce::Colour& operator[](size_t index) const { return colours.at(index); }

    std::array<juce::Colour, 27> colours{
        juce::Colour(0xff27282bu), juce::Colour(0xffcdcdcdu), juce::Colour(0xff969696u),
        juce::Colour(0xfffafafau), juce::Colour(0xff373737u), juce::Colour(0xff464646u),
        juce::Colour(0xff505050u), juce::Colour(0xffef5350u), juce::Colour(0xfff44336u),
        juce::Colour(0xffe53935u), juce::Colour(0xff505050u), juce::Colour(0xff595959u),
        juce::Colour(0xff2d2d2du), juce::Colour(0xffe6e6e6u), juce::Colour(0xff9a9a9au),
        juce::Colour(0xffeaeaeau), juce::Colour(0xffd9d9d9u), juce::Colour(0xff9a9a9au),
        juce::Colour(0xff565656u), juce::Colour(0xff282828u), juce::Colour(0xff871d1du),
        juce::Colour(0xffb01d1eu), juce::Colour(0xff461414u), juce::Colour(0xffe6e6e6u),
        juce::Colour(0xff9a9a9au), juce::Colour(0xff3faf6cu), juce::Colour(0xfff44336u)};
};

// 42 colours; entry 41 is the border of a wrapped popup.
struct MetronomeColors
{
    static constexpr int wrapperBorder = 41;

    const juce::Colour& operator[](size_t index) const { return colours.at(index); }

    std::array<juce::Colour, 42> colours{
        juce::Colour(0xffbebebeu), juce::Colour(0xffb4b4b4u), juce::Colour(0xff474747u),
        juce::Colour(0xff5b5b5bu), juce::Colour(0xff797979u), juce::Colour(0xff6e6e6eu),
        juce::Colour(0xffffffffu), juce::Colour(0xffc8c8c8u), juce::Colour(0xffffffffu),
        juce::Colour(0xffffffffu), juce::Colour(0xffc8c8c8u), juce::Colour(0xffffffffu),
        juce::Colour(0xffe1e1e1u), juce::Colour(0xffe6e6e6u), juce::Colour(0xffffffffu),
        juce::Colour(0xff8c8c8cu), juce::Colour(0xffa5a5a5u), juce::Colour(0xffbebebeu),
        juce::Colour(0xff696969u), juce::Colour(0xffc8c8c8u), juce::Colour(0xffffffffu),
        juce::Colour(0xffffffffu), juce::Colour(0xff646464u), juce::Colour(0xffffffffu),
        juce::Colour(0xff9b9b9bu), juce::Colour(0xffccccccu), juce::Colour(0xffffffffu),
        juce::Colour(0xfffafafau), juce::Colour(0xff646464u), juce::Colour(0xffccccccu),
        juce::Colour(0xff696969u), juce::Colour(0xff737373u), juce::Colour(0xff191919u),
        juce::Colour(0xff373737u), juce::Colour(0xff141414u), juce::Colour(0xff787878u),
        juce::Colour(0xff141414u), juce::Colour(0xffdcdcdcu), juce::Colour(0xff3c3c3cu),
        juce::Colour(0xfff0f0f0u), juce::Colour(0xff3c3c3cu), juce::Colour(0xff5e5e5eu)};
};

// Montserrat Light and Medium from the embedded files, at the framework's default height.
struct PopupFonts
{
    PopupFonts();

    juce::Font lightFont;
    juce::Font mediumFont;
};
