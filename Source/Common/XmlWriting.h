#pragma once

#include <juce_core/juce_core.h>

// Writing XML on one line. JUCE 7.0.5's single-line writer passes a null new-line string down to
// any element that follows a text node inside its parent (and to long attribute lists there), and
// streaming a null string dereferences it. Any tree the parser can produce may mix text and
// elements, so every single-line serialisation goes through this writer instead: for trees without
// mixed content it writes exactly what JUCE writes, and for any other tree it writes the same form
// without ever breaking a line. It walks the tree without recursion, so depth does not matter.
namespace XmlWriting
{
juce::String toSingleLine(const juce::XmlElement& element);
} // namespace XmlWriting
