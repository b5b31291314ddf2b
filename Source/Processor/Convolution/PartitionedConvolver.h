#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Zero-latency convolution of a few input channels with many IRs at once ("paths": each path
// convolves one input channel with its own IR into its own output), for the slot blend, where five
// stereo slots convolve the same stereo input.
//
// The IR is split by position: its first taps run as a direct filter, the rest in levels of
// uniformly partitioned FFT convolution whose partitions grow with their distance from the start
// (64, 256, 1024, 4096, then 8192 samples), so a long IR costs few spectral products per sample.
// A level whose partitions start at least one partition into the IR can wait for a complete input
// block before it transforms it and still deliver in time, so nothing adds latency. Each input's
// block is transformed once per level and shared by every path that reads that input.
//
// The FFT plans and every buffer are made by prepare; process allocates nothing, takes no lock and
// accepts any block size. setImpulseResponse transforms an IR into the partition spectra; it is not
// meant for the audio thread and must not run while process does.
class PartitionedConvolver
{
public:
    PartitionedConvolver();
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // pathInputs[i] is the input channel path i reads. IRs longer than maximumIRLength are cut.
    // Clears every IR and all history.
    void prepare(int numInputs, std::vector<int> pathInputs, int maximumIRLength);

    // Replaces the IR of one path (an empty IR silences it). Clears nothing else.
    void setImpulseResponse(int path, const float* samples, int length);

    // Clears the input history and any output still to come, keeping the IRs.
    void reset() noexcept;

    // Convolves numSamples samples of every input; writes each path's output (replacing).
    void process(const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    int getNumInputs() const noexcept { return numInputs; }
    int getNumPaths() const noexcept { return static_cast<int>(pathInput.size()); }
    int getMaximumIRLength() const noexcept { return maxIRLength; }

    // The partition layout, for tests and benchmarks: the direct filter's length and, per level,
    // its partition size, first tap and partition count.
    struct LevelLayout
    {
        int partitionSize;
        int start;
        int numPartitions;
    };
    static constexpr int directLength = 64;
    std::vector<LevelLayout> getLayout() const;

private:
    struct Level;
    struct FloatBuffer;

    void runLevel(Level& level) noexcept;

    int numInputs = 0;
    int maxIRLength = 0;
    std::vector<int> pathInput;

    // Input history per channel: a ring written twice (at i and i + historySize), so that any
    // stretch of up to historySize past samples is contiguous.
    int historySize = 0;
    int historyMask = 0;
    std::vector<std::vector<float>> history;

    // Output still to come per path, by absolute sample position modulo its size.
    int outputRingSize = 0;
    int outputRingMask = 0;
    std::vector<std::vector<float>> outputRing;

    // Direct filter taps per path.
    std::vector<std::vector<float>> directTaps;

    std::vector<std::unique_ptr<Level>> levels;
    long long position = 0; // samples processed since prepare or reset
};
