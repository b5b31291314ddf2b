#pragma once

#include <cstddef>

// The compile-time processing spec of a toolbox processor and the buffer view it processes.
namespace Halcyra::DspToolbox
{
// Type tag: sample rates are held as T.
template <typename T> struct SampleRate
{
    using Type = T;
};

// Type tag: sample counts are held as T.
template <typename T> struct Samples
{
    using Type = T;
};

// Sample-rate type, sample-count type and channel count of a processor; a template argument.
template <typename RateType, typename CountType> struct ConstexprSpec
{
    SampleRate<RateType> sampleRate;
    Samples<CountType> samples;
    std::size_t numChannels = 2;
};

template <typename RateType, typename CountType>
ConstexprSpec(SampleRate<RateType>, Samples<CountType>, std::size_t) -> ConstexprSpec<RateType, CountType>;

inline constexpr ConstexprSpec defaultSpec{SampleRate<double>{}, Samples<unsigned int>{}, 2};

// A non-owning view of a block of float channels.
template <typename T> struct BufferView
{
    T* const* channels = nullptr;
    std::size_t numChannels = 0;
    std::size_t numSamples = 0;
};
} // namespace Halcyra::DspToolbox
