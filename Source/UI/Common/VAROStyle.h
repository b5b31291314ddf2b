#pragma once

#include <juce_graphics/juce_graphics.h>

// The product's palette. Every view, dialog and look-and-feel of the product takes its colours from
// here, and the artwork in Resources/ was drawn with the same values (tools/art_generator/art/style.py).
// The entries are constants set while the program is loaded. Read them when building or painting a
// view, never from another load-time initialiser.
namespace VAROStyle
{
inline const juce::Colour lightOffWhite{0xFFAFAFAFu};
inline const juce::Colour lightestText{0xCCFFFFFFu};
inline const juce::Colour lightText{0x99FFFFFFu};
inline const juce::Colour midText{0x4CFFFFFFu};
inline const juce::Colour brightOrangeText{0xFFF36917u};
inline const juce::Colour orangeText{0xFFDE521Au};
inline const juce::Colour sliderBackground{0xFF413738u};
inline const juce::Colour lightBackground{0xFF4D4244u};
inline const juce::Colour scrollBarTrack{0x54090E15u};
inline const juce::Colour scrollBarThumb{0xFF434A5Cu};
inline const juce::Colour listSelected{0x3CCE3210u};
inline const juce::Colour listSelectedText{0xFFD8ABA7u};
inline const juce::Colour listText{0xFFA6B7D7u};
inline const juce::Colour listAlternating{0x1C010101u};
inline const juce::Colour footerLabelText{0xFFC1D7EFu};

// The level meters inside the footer's gain sliders.
namespace MeterColors
{
inline const juce::Colour background{0x80282E37u};
inline const juce::Colour normal{0xFF80DBFAu};
inline const juce::Colour clip{0xFFC00B09u};
inline const juce::Colour tickMark{0x38FFFFFFu};
} // namespace MeterColors

// Popups, dialogs and menus. Confirming buttons take the primary pair, cancelling buttons the
// secondary pair.
namespace PopupStyle
{
inline const juce::Colour background{0xFF1A1E26u};
inline const juce::Colour dialogBackground{0xFF1E2230u};
inline const juce::Colour headerBackground{0xFF14171Eu};
inline const juce::Colour border{0xFF4A5568u};
inline const juce::Colour divider{0xFF2A2E38u};
inline const juce::Colour bodyText{0xFFC0C8D8u};
inline const juce::Colour sectionLabel{0xFFB0B8C8u};
inline const juce::Colour hintText{0xFFCCAA66u};
inline const juce::Colour primaryButton{0xFF2A4060u};
inline const juce::Colour primaryButtonHover{0xFF3A5080u};
inline const juce::Colour secondaryButton{0xFF2A2E38u};
inline const juce::Colour secondaryButtonHover{0xFF3A4050u};
inline const juce::Colour dangerButton{0xFF8B2020u};
inline const juce::Colour dangerButtonHover{0xFFA52828u};
} // namespace PopupStyle

// Named base colours of the product's look, for new views and artwork.
namespace DevPalette
{
inline const juce::Colour darkestBlue{0xFF172024u};
inline const juce::Colour darkBlue{0xFF1D253Fu};
inline const juce::Colour mediumBlue{0xFF3E5A91u};
inline const juce::Colour lightBlue{0xFF909FD9u};
inline const juce::Colour brightBlue{0xFF80DBFAu};
inline const juce::Colour lightOrange{0xFFD35842u};
inline const juce::Colour darkOrange{0xFFE34444u};
inline const juce::Colour sliderGlow{0xFF5D68E2u};
} // namespace DevPalette
} // namespace VAROStyle
