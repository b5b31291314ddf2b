/*
 * Stores a reference to the owning list; column and sort behaviour is inherited.
 */
#include "UI/Search/ImpulseList/FilterableHeader.h"

FilterableHeader::FilterableHeader(ImpulseList& owner)
    : impulseList(owner)
{
    juce::ignoreUnused(impulseList);
}

FilterableHeader::~FilterableHeader() = default;
