#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ImpulseList;

// The header object of the IR table: it holds the six columns (and with them every row's cell
// geometry) and the sort state. The search panel keeps it zero pixels high and draws its own column
// titles; the sort changes only through ImpulseList::toggleNameSort.
class FilterableHeader : public juce::TableHeaderComponent, public juce::SettableTooltipClient
{
public:
    explicit FilterableHeader(ImpulseList& owner);
    ~FilterableHeader() override;

private:
    ImpulseList& impulseList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilterableHeader)
};
