#pragma once

#include "State/ValueWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace IRListText
{
// The numeral of a mixer slot ("I" to "V" for 0 to 4); empty for any other index.
juce::String slotNumeral(int slot);

// True when the comma-separated list holds the numeral as one of its (trimmed) entries. Empty
// entries and an empty numeral never match, so an index outside 0..4 never counts as loaded.
bool containsSlotNumeral(const juce::String& list, const juce::String& numeral);

// Whether the list marks an IR as loaded in the slot of that index.
bool isLoadedInSlot(const juce::String& loadedSlot, int slot);

// The slots (0..4) a LoadedSlot list names, in list order; other entries are skipped.
juce::Array<int> loadedSlots(const juce::String& loadedSlot);

// The folder context shown before a name when a search term matched only the file's folder path:
// the word of the deepest folder that holds the term, then "/" (the file's own folder) or "/…/";
// empty when the name holds the term, the path does not, or the path has no folder.
juce::String folderContext(const juce::String& irName, const juce::String& filePath,
                           const juce::String& term);

// Draws the text from the area's left edge with the first case-insensitive occurrence of the term
// in the highlight colour; returns the text's full measured width.
int drawPrefixWithHighlight(juce::Graphics& g, const juce::String& text, const juce::String& term,
                            juce::Rectangle<int> area, const juce::Font& font, juce::Colour normal,
                            juce::Colour highlight);
} // namespace IRListText

// The Name cell of an IR list row: the IR's name in the colour of its loaded-slot and selection
// state, shortened in the middle, with the folder context of a path search before it. Draws text
// only and lets every click through to the row. Message thread only.
class NameComp : public juce::Component
{
public:
    NameComp();
    ~NameComp() override;

    void setIrName(const juce::String& name);
    void setSearchContext(const juce::String& term, const juce::String& path);
    void setRowSelected(bool selected);
    void setDimmed(bool dimmed);
    void setAuditionMode(bool audition);
    void setLoadedSlot(const ValueWrapper<juce::String>& wrapper);
    void setSelectedSlot(const ValueWrapper<int>& wrapper);
    void setIncludePathsInSearch(const ValueWrapper<bool>& wrapper);

    // The colour the name is drawn in now.
    juce::Colour getNameColour() const;
    juce::String getFolderContext() const;
    const juce::String& getIrName() const noexcept { return irName; }

    void paint(juce::Graphics& g) override;

    static constexpr int textIndent = 24;

private:
    juce::String irName;
    juce::String searchTerm;
    juce::String filePath;
    bool rowSelected = false;
    bool dimmed = false;
    bool auditionMode = false;
    ValueWrapper<juce::String> loadedSlot{juce::ValueTree(), "LoadedSlot", nullptr, juce::String()};
    ValueWrapper<int> selectedSlot{juce::ValueTree(), "Selected", nullptr, 0};
    ValueWrapper<bool> includePathsInSearch{juce::ValueTree(), "IncludePathsInSearch", nullptr, true};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NameComp)
};

// Rebinds a cell's wrapper to the given one when it is bound elsewhere; returns whether it did.
template <typename T> bool rebindWhenDifferent(ValueWrapper<T>& own, const ValueWrapper<T>& given)
{
    if (own.getTree() == given.getTree() && own.getPropertyID() == given.getPropertyID())
        return false;
    // Rebinding writes nothing to either tree (copyFrom would normalise the old one).
    own.referToWithDefault(given.getTree(), given.getPropertyID(), given.getUndoManager(),
                           given.getDefaultValue());
    return true;
}
