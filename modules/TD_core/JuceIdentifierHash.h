#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace TarnelDigital
{
// Hash of identifier keys in our maps: starting from 0, each code point c of the identifier's text
// turns h into h * 101 + c, in 64 bits.
struct JuceIdentifierHash
{
    std::size_t operator()(const juce::Identifier& identifier) const noexcept
    {
        std::uint64_t h = 0;
        for (auto p = identifier.toString().getCharPointer(); !p.isEmpty();)
            h = h * 101u + static_cast<std::uint64_t>(p.getAndAdvance());
        return static_cast<std::size_t>(h);
    }
};
} // namespace TarnelDigital
