#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace td
{
// One channel of samples with a maximum size fixed once and a current size below it. Growing the
// current size clears the samples added; nothing allocates after setMaxSize.
template <typename T> class Buffer
{
public:
    void setMaxSize(int maximumSize)
    {
        data.assign(static_cast<std::size_t>(std::max(0, maximumSize)), T{});
        currentSize = 0;
    }

    // Sizes beyond the maximum are cut to it.
    void setCurrentSize(int newSize) noexcept
    {
        jassert(newSize <= getMaxSize());
        newSize = std::clamp(newSize, 0, getMaxSize());
        if (newSize > currentSize)
            std::fill(data.begin() + currentSize, data.begin() + newSize, T{});
        currentSize = newSize;
    }

    void clear() noexcept { std::fill(data.begin(), data.begin() + currentSize, T{}); }

    int getNumSamples() const noexcept { return currentSize; }
    int getMaxSize() const noexcept { return static_cast<int>(data.size()); }
    T* getWritePointer() noexcept { return data.data(); }
    const T* getReadPointer() const noexcept { return data.data(); }

private:
    std::vector<T> data;
    int currentSize = 0;
};
} // namespace td
