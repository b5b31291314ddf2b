#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Compile-time descriptions of processor parameters.
namespace Halcyra::DspToolbox
{
// A string of at most N characters that can be a template argument.
template <std::size_t N> struct FixedString
{
    constexpr FixedString() = default;

    template <std::size_t M>
    constexpr FixedString(const char (&text)[M]) // NOLINT: implicit from a literal by design
    {
        static_assert(M - 1 <= N, "text too long for this FixedString");
        for (std::size_t i = 0; i + 1 < M; ++i)
            characters[i] = text[i];
        length = M - 1;
    }

    constexpr std::string_view view() const { return {characters, static_cast<std::size_t>(length)}; }

    char characters[N]{};
    std::uint64_t length = 0;
};

// One parameter: its name, description, range, default and unit.
struct ParamDescriptor
{
    FixedString<32> name;
    FixedString<48> description;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    FixedString<8> unit;
};

// A fixed list of parameter descriptors, given as a template argument.
template <auto Descriptors> struct ParamSet
{
    static constexpr auto descriptors = Descriptors;
    static constexpr std::size_t size = Descriptors.size();
};
} // namespace Halcyra::DspToolbox
