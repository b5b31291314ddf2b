/*
 * Draws the name cell of an impulse list row and holds the text helpers that decide what it shows.
 * The setters store row state and ask for a repaint; paint() then works out the colour, the folder
 * context and the widths afresh from that state. Slot and search options are bound to value trees
 * through wrappers whose change handlers also repaint, so a slot change elsewhere recolours the
 * row without a setter call. The slot helpers read a list of comma-separated numerals, where an
 * empty list or "-1" means no slot.
 */
#include "UI/Search/ImpulseList/Name.h"

#include "UI/Common/IRNameUtils.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

#include <cmath>

namespace
{
const juce::Colour nameAccent{0xFFCF5F2Eu};

// Rounds up so that a fractional width such as 41.2 reserves 42 pixels and the last glyph is not
// cut off.
int measuredWidth(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}

// Scales the colour's present alpha instead of replacing it, so dimming carries over: an alpha of
// 89 with a factor of 0.45 gives 40. The limit keeps the product within 0 to 255 before it is
// narrowed to eight bits.
juce::Colour scaledAlpha(juce::Colour colour, float factor)
{
    const auto alpha = juce::jlimit(0, 255, static_cast<int>(std::lround(colour.getAlpha() * factor)));
    return colour.withAlpha(static_cast<juce::uint8>(alpha));
}

void drawTextPiece(juce::Graphics& g, const juce::String& text, int x, int y, int width, int height)
{
    g.drawText(text, x, y, std::max(0, width), height, juce::Justification::centredLeft, false);
}
} // namespace

namespace IRListText
{
juce::String slotNumeral(int slot)
{
    static const char* const numerals[] = {"I", "II", "III", "IV", "V"};
    return slot >= 0 && slot < 5 ? juce::String(numerals[slot]) : juce::String();
}

bool containsSlotNumeral(const juce::String& list, const juce::String& numeral)
{
    if (numeral.isEmpty())
        return false;
    // Whole entries are compared, not substrings, since "I" also occurs inside "II", "III" and
    // "IV".
    for (const auto& entry : juce::StringArray::fromTokens(list, ",", ""))
    {
        const auto trimmed = entry.trim();
        if (trimmed.isNotEmpty() && trimmed == numeral)
            return true;
    }
    return false;
}

bool isLoadedInSlot(const juce::String& loadedSlot, int slot)
{
    return loadedSlot.isNotEmpty() && loadedSlot != "-1" &&
           containsSlotNumeral(loadedSlot, slotNumeral(slot));
}

juce::Array<int> loadedSlots(const juce::String& loadedSlot)
{
    juce::Array<int> slots;
    if (loadedSlot.isEmpty() || loadedSlot == "-1")
        return slots;
    for (const auto& entry : juce::StringArray::fromTokens(loadedSlot, ",", ""))
        for (int slot = 0; slot < 5; ++slot)
            if (entry.trim() == slotNumeral(slot))
                slots.add(slot);
    return slots;
}

// For "Cabs/Vintage 4x12 Room/Close/a.wav" and the term "12", "Close" has no match but "Vintage
// 4x12 Room" has. The word runs from the space before the match to the space after it, giving
// "4x12", and as a deeper folder follows, the result is "4x12/…/".
juce::String folderContext(const juce::String& irName, const juce::String& filePath, const juce::String& term)
{
    if (term.isEmpty() || irName.containsIgnoreCase(term) || !filePath.containsIgnoreCase(term))
        return {};
    juce::StringArray tokens;
    tokens.addTokens(filePath, "/", "");
    if (tokens.size() < 2)
        return {};
    // The last token is the file name, so a term found only there ends the loop without a match
    // and gives an empty context.
    tokens.remove(tokens.size() - 1);

    for (int index = tokens.size() - 1; index >= 0; --index)
    {
        const auto& token = tokens[index];
        const auto at = token.indexOfIgnoreCase(term);
        if (at < 0)
            continue;
        const auto spaceBefore = token.substring(0, at).lastIndexOfChar(' ');
        const auto start = spaceBefore < 0 ? 0 : spaceBefore + 1;
        auto end = token.indexOfChar(at + term.length(), ' ');
        if (end < 0)
            end = token.length();
        const auto word = token.substring(start, end);
        if (index == tokens.size() - 1)
            return word + "/";
        return word + "/" + juce::String(juce::CharPointer_UTF8("\xe2\x80\xa6")) + "/";
    }
    return {};
}

// When the term is found, the text is drawn as three pieces cut to the room left: in an area of
// 100, widths of 60, 30 and 40 are drawn as 60, 30 and 10, while 130 is returned. The caller has
// to limit the result itself.
int drawPrefixWithHighlight(juce::Graphics& g, const juce::String& text, const juce::String& term,
                            juce::Rectangle<int> area, const juce::Font& font, juce::Colour normal,
                            juce::Colour highlight)
{
    const auto at = term.isEmpty() ? -1 : text.indexOfIgnoreCase(term);
    if (at < 0)
    {
        const auto width = std::max(0, measuredWidth(font, text));
        g.setColour(normal);
        drawTextPiece(g, text, area.getX(), area.getY(), width, area.getHeight());
        return width;
    }
    const auto prefix = text.substring(0, at);
    // Cut from the text, not taken from the term, so the match keeps the text's own upper and
    // lower case.
    const auto match = text.substring(at, at + term.length());
    const auto suffix = text.substring(at + term.length());
    auto x = area.getX();
    auto remaining = area.getWidth();
    const auto prefixWidth = measuredWidth(font, prefix);
    const auto matchWidth = measuredWidth(font, match);
    const auto suffixWidth = measuredWidth(font, suffix);

    if (prefix.isNotEmpty())
    {
        const auto drawn = std::min(remaining, prefixWidth);
        g.setColour(normal);
        drawTextPiece(g, prefix, x, area.getY(), drawn, area.getHeight());
        x += drawn;
        remaining -= drawn;
    }
    const auto drawnMatch = std::min(remaining, matchWidth);
    g.setColour(highlight);
    drawTextPiece(g, match, x, area.getY(), drawnMatch, area.getHeight());
    if (suffix.isNotEmpty())
    {
        g.setColour(normal);
        drawTextPiece(g, suffix, x + drawnMatch, area.getY(), std::min(remaining - drawnMatch, suffixWidth),
                      area.getHeight());
    }
    return prefixWidth + matchWidth + suffixWidth;
}
} // namespace IRListText

NameComp::NameComp()
{
    setInterceptsMouseClicks(false, true);
}

NameComp::~NameComp() = default;

void NameComp::setIrName(const juce::String& name)
{
    if (name == irName)
        return;
    irName = name;
    repaint();
}

void NameComp::setSearchContext(const juce::String& term, const juce::String& path)
{
    if (term == searchTerm && path == filePath)
        return;
    searchTerm = term;
    filePath = path;
    repaint();
}

void NameComp::setRowSelected(bool selected)
{
    rowSelected = selected;
    repaint();
}

void NameComp::setDimmed(bool shouldDim)
{
    if (shouldDim == dimmed)
        return;
    dimmed = shouldDim;
    repaint();
}

void NameComp::setAuditionMode(bool audition)
{
    if (audition == auditionMode)
        return;
    auditionMode = audition;
    repaint();
}

// A wrapper for the tree and property already bound changes nothing, so refreshing a row with the
// same data causes no repaint here.
void NameComp::setLoadedSlot(const ValueWrapper<juce::String>& wrapper)
{
    if (rebindWhenDifferent(loadedSlot, wrapper))
    {
        loadedSlot.onChange = [this]
        {
            repaint();
        };
        repaint();
    }
}

void NameComp::setSelectedSlot(const ValueWrapper<int>& wrapper)
{
    if (rebindWhenDifferent(selectedSlot, wrapper))
    {
        selectedSlot.onChange = [this]
        {
            repaint();
        };
        repaint();
    }
}

void NameComp::setIncludePathsInSearch(const ValueWrapper<bool>& wrapper)
{
    if (rebindWhenDifferent(includePathsInSearch, wrapper))
    {
        includePathsInSearch.onChange = [this]
        {
            repaint();
        };
        repaint();
    }
}

// In audition mode a selected row takes the accent whether or not it is loaded, and an unselected
// row stays plain even if it is. Otherwise, being loaded in the selected slot gives the accent or
// the bright orange. Dimming touches unselected rows only, with an alpha of 89 out of 255.
juce::Colour NameComp::getNameColour() const
{
    const bool loaded = IRListText::isLoadedInSlot(loadedSlot.get(), selectedSlot.get());
    juce::Colour colour;
    if (rowSelected)
        colour = auditionMode || loaded ? nameAccent : VAROStyle::listSelectedText;
    else
        colour = !auditionMode && loaded ? VAROStyle::brightOrangeText : VAROStyle::listText;
    if (dimmed && !rowSelected)
        colour = colour.withAlpha(static_cast<juce::uint8>(0x59));
    return colour;
}

juce::String NameComp::getFolderContext() const
{
    if (!includePathsInSearch.get())
        return {};
    return IRListText::folderContext(irName, filePath, searchTerm);
}

void NameComp::paint(juce::Graphics& g)
{
    const auto font = VARO::PanelArt::font(15.0f, "Regular");
    g.setFont(font);
    const auto available = getWidth() - textIndent - 6;
    const auto colour = getNameColour();
    const auto height = getHeight();

    const auto drawName = [&](const juce::String& text, int x, int width)
    {
        g.setColour(colour);
        drawTextPiece(g, text, x, 0, width, height);
    };

    const auto context = getFolderContext();
    if (context.isEmpty())
    {
        drawName(IRNameUtils::middleTruncate(irName, font, available).first, textIndent, available);
        return;
    }

    const auto nameWidth = measuredWidth(font, irName);
    const auto contextWidth = measuredWidth(font, context);
    juce::String shownContext;
    // The name has priority over the context. With 170 available and a name of 120, a context of
    // 40 is shown whole and one of 80 has to fit into 50; with a name of 180 the context is
    // dropped and the name itself is shortened.
    if (nameWidth + contextWidth <= available)
        shownContext = context;
    else if (available - nameWidth > 0)
        shownContext = IRNameUtils::middleTruncate(context, font, available - nameWidth).first;
    else
    {
        drawName(IRNameUtils::middleTruncate(irName, font, available).first, textIndent, available);
        return;
    }
    const auto drawn =
        IRListText::drawPrefixWithHighlight(g, shownContext, searchTerm, {textIndent, 0, available, height},
                                            font, scaledAlpha(colour, 0.45f), scaledAlpha(colour, 0.7f));
    // The returned width may exceed the room, so it is limited here to keep the name's start
    // inside the text area.
    const auto offset = std::min(available, drawn);
    drawName(irName, textIndent + offset, available - offset);
}
