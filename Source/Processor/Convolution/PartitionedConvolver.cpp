/*
 * Convolves by overlap-save at several partition sizes beside a short time-domain filter. prepare
 * fixes the layout, plans and rings; setImpulseResponse fills the taps and spectra; process feeds
 * the input history, adds the direct filter's output and calls runLevel whenever the sample
 * position completes a block. Both kinds of work add into one output ring per path, from which
 * process takes the finished samples. The absolute sample position, masked by power-of-two ring
 * sizes, ties history, output and block boundaries together. IR loading and block processing share
 * each level's scratch buffers, so they must not overlap.
 */
#include "Processor/Convolution/PartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace
{
// Partition sizes, smallest first; each level starts one partition into the IR (where the next
// level begins, the previous one ends). The last level takes the rest of the IR.
constexpr int levelSizes[] = {64, 256, 1024, 4096, 8192};

// 65 gives 128, and anything up to 1 gives 1. Ring sizes come from here so that masking with size
// - 1 works as a modulo, for negative positions too.
int nextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result *= 2;
    return result;
}

// FFTW's planner is not reentrant; other code in the process (JUCE's FFT among it) plans too.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// Memory from fftwf_malloc must go back through fftwf_free, not delete[].
struct FftwFree
{
    void operator()(void* memory) const noexcept { fftwf_free(memory); }
};
using FloatArray = std::unique_ptr<float[], FftwFree>;

// Returns zeroed memory with the alignment FFTW's plans rely on. A count of zero still allocates
// one float, so a null pointer can only mean failure.
FloatArray allocateFloats(std::size_t count)
{
    auto* memory = static_cast<float*>(fftwf_malloc(sizeof(float) * std::max<std::size_t>(count, 1)));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::memset(memory, 0, sizeof(float) * std::max<std::size_t>(count, 1));
    return FloatArray(memory);
}
} // namespace

// One partition size with its plans, the recent input spectra and the IR spectra. The plans are
// raw handles, freed by the destructor.
struct PartitionedConvolver::Level
{
    int size = 0;
    int start = 0;
    int numPartitions = 0;
    int fftSize = 0;
    int bins = 0;
    int stride = 0; // floats per stored spectrum (interleaved complex, padded for alignment)

    // Planned on the two scratch buffers but also executed on stored spectra, which FFTW allows
    // only for arrays of the same size and alignment.
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    FloatArray timeScratch;     // fftSize floats
    FloatArray spectrumScratch; // stride floats

    std::vector<FloatArray> inputSpectra; // per input: numPartitions spectra, newest at `newest`
    int newest = 0;
    std::vector<FloatArray> irSpectra; // per path: numPartitions spectra, scaled by 1 / fftSize
    std::vector<int> activePartitions; // per path: partitions the IR reaches

    ~Level()
    {
        // Either plan can be null when planning failed halfway through prepare.
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }

    // Age 0 is the newest block. With three partitions and newest at 0, age 1 wraps to index 2.
    // The single wrap needs age to stay below numPartitions.
    float* inputSpectrum(int input, int age) const noexcept
    {
        auto index = newest - age;
        if (index < 0)
            index += numPartitions;
        return inputSpectra[static_cast<std::size_t>(input)].get() +
               static_cast<std::ptrdiff_t>(index) * stride;
    }
};

// Defined here because destroying the levels needs the complete Level type, which the header only
// declares.
PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

std::vector<PartitionedConvolver::LevelLayout> PartitionedConvolver::getLayout() const
{
    std::vector<LevelLayout> layout;
    for (const auto& level : levels)
        layout.push_back({level->size, level->start, level->numPartitions});
    return layout;
}

// A maximum length of 1000 gives two levels: 64 with three partitions (taps 64 to 255) and 256
// with three (taps 256 to 999, the last one partly filled). At 64 taps or fewer no level is made
// and the direct filter does everything.
void PartitionedConvolver::prepare(int inputs, std::vector<int> pathInputs, int maximumIRLength)
{
    makePlannerThreadSafe();

    numInputs = std::max(1, inputs);
    pathInput = std::move(pathInputs);
    // process and runLevel index the history with these values unchecked, so an out-of-range
    // channel is moved to the nearest valid one here.
    for (auto& input : pathInput)
        input = std::clamp(input, 0, numInputs - 1);
    maxIRLength = std::max(0, maximumIRLength);
    const auto numPaths = pathInput.size();

    levels.clear();
    constexpr int numLevelSizes = static_cast<int>(std::size(levelSizes));
    for (int k = 0; k < numLevelSizes; ++k)
    {
        const auto start = levelSizes[k];
        if (start >= maxIRLength)
            break;
        const auto size = levelSizes[k];
        const auto end = k + 1 < numLevelSizes ? std::min(levelSizes[k + 1], maxIRLength) : maxIRLength;

        auto level = std::make_unique<Level>();
        level->size = size;
        level->start = start;
        level->numPartitions = (end - start + size - 1) / size;
        // Twice the partition size, so that the circular convolution's wrapped samples fall in the
        // first half of the frame and the second half is exact.
        level->fftSize = 2 * size;
        level->bins = size + 1;
        // Rounded up to a multiple of eight floats: size 64 has 65 bins, 130 floats, stored in
        // 136. Each partition's spectrum thus keeps the alignment the plans expect.
        level->stride = (2 * level->bins + 7) / 8 * 8;
        level->timeScratch = allocateFloats(static_cast<std::size_t>(level->fftSize));
        level->spectrumScratch = allocateFloats(static_cast<std::size_t>(level->stride));

        const auto spectraFloats =
            static_cast<std::size_t>(level->numPartitions) * static_cast<std::size_t>(level->stride);
        for (int i = 0; i < numInputs; ++i)
            level->inputSpectra.push_back(allocateFloats(spectraFloats));
        for (std::size_t p = 0; p < numPaths; ++p)
            level->irSpectra.push_back(allocateFloats(spectraFloats));
        level->activePartitions.assign(numPaths, 0);

        // Estimated plans: measuring takes seconds for the large sizes (on the host's thread, in
        // prepare) and gained nothing measurable here.
        auto* spectrum = reinterpret_cast<fftwf_complex*>(level->spectrumScratch.get());
        level->forward =
            fftwf_plan_dft_r2c_1d(level->fftSize, level->timeScratch.get(), spectrum, FFTW_ESTIMATE);
        level->inverse =
            fftwf_plan_dft_c2r_1d(level->fftSize, spectrum, level->timeScratch.get(), FFTW_ESTIMATE);
        if (level->forward == nullptr || level->inverse == nullptr)
            throw std::runtime_error("FFTW could not plan a transform");

        levels.push_back(std::move(level));
    }

    const auto largest = levels.empty() ? directLength : levels.back()->size;
    const auto latestStart = levels.empty() ? 0 : levels.back()->start;
    // The longest stretch read at once is the largest level's frame, two partitions long.
    historySize = nextPowerOfTwo(std::max(2 * largest, 2 * directLength));
    historyMask = historySize - 1;
    history.assign(static_cast<std::size_t>(numInputs),
                   std::vector<float>(static_cast<std::size_t>(2 * historySize)));

    // Leaves room for the largest level's block ahead of the position plus the chunk being output,
    // so that pending output never lands on samples not yet taken.
    outputRingSize = nextPowerOfTwo(latestStart + largest + 2 * directLength);
    outputRingMask = outputRingSize - 1;
    outputRing.assign(numPaths, std::vector<float>(static_cast<std::size_t>(outputRingSize)));

    // Empty taps and zero active partitions leave each path silent until setImpulseResponse is
    // called.
    directTaps.assign(numPaths, std::vector<float>());
    position = 0;
}

// Output already waiting in the ring still comes from the old IR, while stored input spectra meet
// the new one from the next block on.
void PartitionedConvolver::setImpulseResponse(int path, const float* samples, int length)
{
    if (path < 0 || path >= getNumPaths())
        return;
    const auto p = static_cast<std::size_t>(path);
    length = samples == nullptr ? 0 : std::clamp(length, 0, maxIRLength);

    directTaps[p].assign(samples, samples + std::min(length, directLength));
    // Trailing zero taps cost time and change nothing.
    while (!directTaps[p].empty() && directTaps[p].back() == 0.0f)
        directTaps[p].pop_back();

    for (auto& level : levels)
    {
        // FFTW's forward and inverse transforms together multiply by fftSize. Scaling the IR once
        // here spares a multiplication per output sample.
        const auto scale = 1.0f / static_cast<float>(level->fftSize);
        auto* spectra = level->irSpectra[p].get();
        std::fill_n(spectra,
                    static_cast<std::size_t>(level->numPartitions) * static_cast<std::size_t>(level->stride),
                    0.0f);

        // Counts partitions up to the end of the IR, whatever they contain. A length of 300 gives
        // three in the 64 level and one in the 256 level, which holds 44 taps.
        int active = 0;
        for (int q = 0; q < level->numPartitions; ++q)
        {
            const auto first = level->start + q * level->size;
            const auto count = std::min(level->size, length - first);
            if (count <= 0)
                break;
            auto* time = level->timeScratch.get();
            // The second half must stay zero: it is the padding overlap-save needs, and also
            // covers a last partition that is only partly filled.
            std::fill_n(time, level->fftSize, 0.0f);
            bool silent = true;
            for (int i = 0; i < count; ++i)
            {
                time[i] = samples[first + i] * scale;
                silent = silent && samples[first + i] == 0.0f;
            }
            auto* spectrum = spectra + static_cast<std::ptrdiff_t>(q) * level->stride;
            // An all-zero partition needs no transform, since its spectrum was cleared above.
            if (!silent)
                fftwf_execute_dft_r2c(level->forward, time, reinterpret_cast<fftwf_complex*>(spectrum));
            active = q + 1;
        }
        level->activePartitions[p] = active;
    }
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& channel : history)
        std::fill(channel.begin(), channel.end(), 0.0f);
    for (auto& ring : outputRing)
        std::fill(ring.begin(), ring.end(), 0.0f);
    for (auto& level : levels)
    {
        for (auto& spectra : level->inputSpectra)
            std::fill_n(spectra.get(),
                        static_cast<std::size_t>(level->numPartitions) *
                            static_cast<std::size_t>(level->stride),
                        0.0f);
        level->newest = 0;
    }
    position = 0;
}

// Requires position to be a multiple of the level's size, with the completed block already in the
// history.
void PartitionedConvolver::runLevel(Level& level) noexcept
{
    // The block that just completed, with the one before it: the overlap-save frame.
    const auto frameStart = position - level.fftSize;
    // Moves on to the oldest slot, whose spectrum is no longer needed and gets overwritten.
    level.newest = level.newest + 1 == level.numPartitions ? 0 : level.newest + 1;
    for (int input = 0; input < numInputs; ++input)
    {
        // On a level's first run after a reset the start is negative: -64 masked with 127 becomes
        // 64. The read then covers 64 zeros followed by the mirrored copy of the first block.
        const auto* frame = history[static_cast<std::size_t>(input)].data() + (frameStart & historyMask);
        std::copy_n(frame, level.fftSize, level.timeScratch.get());
        fftwf_execute_dft_r2c(level.forward, level.timeScratch.get(),
                              reinterpret_cast<fftwf_complex*>(level.inputSpectrum(input, 0)));
    }

    const auto floats = 2 * level.bins;
    for (std::size_t p = 0; p < pathInput.size(); ++p)
    {
        const auto active = level.activePartitions[p];
        if (active == 0)
            continue;

        auto* __restrict acc = level.spectrumScratch.get();
        std::fill_n(acc, floats, 0.0f);
        const auto* irSpectra = level.irSpectra[p].get();
        for (int q = 0; q < active; ++q)
        {
            // Partition q meets the input block from q blocks ago, so the block's age makes up for
            // the partition's distance into the IR and one inverse transform serves all
            // partitions.
            const auto* __restrict x = level.inputSpectrum(pathInput[p], q);
            const auto* __restrict h = irSpectra + static_cast<std::ptrdiff_t>(q) * level.stride;
            for (int i = 0; i < floats; i += 2)
            {
                // Complex multiplication on interleaved real and imaginary parts.
                const auto xr = x[i], xi = x[i + 1], hr = h[i], hi = h[i + 1];
                acc[i] += xr * hr - xi * hi;
                acc[i + 1] += xr * hi + xi * hr;
            }
        }
        fftwf_execute_dft_c2r(level.inverse, reinterpret_cast<fftwf_complex*>(acc), level.timeScratch.get());

        // The frame's second half is the output for the completed block, due `start` samples later.
        const auto* result = level.timeScratch.get() + level.size;
        // As start equals size, the first sample lands exactly at position, the next one process
        // will output. Position is a multiple of size and the ring a larger power of two, so the
        // block never wraps.
        auto* ring = outputRing[p].data() + ((position - level.size + level.start) & outputRingMask);
        for (int i = 0; i < level.size; ++i)
            ring[i] += result[i];
    }
}

void PartitionedConvolver::process(const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    const auto numPaths = pathInput.size();
    int done = 0;
    while (done < numSamples)
    {
        // Chunks never cross a multiple of the direct length, the smallest partition size.
        const auto offset = static_cast<int>(position & (directLength - 1));
        // At position 100 the offset is 36 and the chunk holds at most 28 samples, ending at 128.
        // Level blocks therefore complete exactly at a chunk's end, and output ring access never
        // wraps within a chunk.
        const auto count = std::min(numSamples - done, directLength - offset);
        const auto chunkStart = position;

        // Comes before the direct filter, whose tap 0 reads the current samples. Copying every
        // input first also lets an output share its input's buffer.
        for (int input = 0; input < numInputs; ++input)
        {
            auto* ring = history[static_cast<std::size_t>(input)].data();
            const auto* in = inputs[input] + done;
            const auto at = static_cast<int>(chunkStart & historyMask);
            for (int i = 0; i < count; ++i)
            {
                const auto index = (at + i) & historyMask;
                ring[index] = in[i];
                ring[index + historySize] = in[i];
            }
        }

        for (std::size_t p = 0; p < numPaths; ++p)
        {
            auto* __restrict out = outputRing[p].data() + (chunkStart & outputRingMask);
            const auto& taps = directTaps[p];
            const auto* x = history[static_cast<std::size_t>(pathInput[p])].data();
            for (std::size_t k = 0; k < taps.size(); ++k)
            {
                const auto tap = taps[k];
                // Starts k samples back; the mirrored half of the history keeps the chunk
                // contiguous even when this start lies near the ring's end.
                const auto* __restrict past = x + ((chunkStart - static_cast<long long>(k)) & historyMask);
                for (int i = 0; i < count; ++i)
                    out[i] += tap * past[i];
            }
        }

        position += count;
        // Position 256 completes a block in both the 64 and the 256 level. Their order is
        // irrelevant, because each only adds to output from position onwards.
        for (auto& level : levels)
            if ((position & (level->size - 1)) == 0)
                runLevel(*level);

        for (std::size_t p = 0; p < numPaths; ++p)
        {
            auto* ring = outputRing[p].data() + (chunkStart & outputRingMask);
            std::copy_n(ring, count, outputs[p] + done);
            // Direct filter and levels accumulate into the ring, so a slot must be zero again
            // before the position comes round to it.
            std::fill_n(ring, count, 0.0f);
        }
        done += count;
    }
}
