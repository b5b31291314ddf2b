/*
 * Cuts overlong search text: 250 characters become 200, shorter text stays.
 */
#include "UI/Search/SearchText.h"

namespace SearchText
{
juce::String cap(const juce::String& text)
{
    return text.length() <= maxLength ? text : text.substring(0, maxLength);
}
} // namespace SearchText
