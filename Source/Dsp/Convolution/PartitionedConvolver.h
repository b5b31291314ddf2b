#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Zero-latency convolution of a few input channels with many IRs at once ("paths": each path
// convolves one input channel with its own IR into its own output), for the slot blend, where six
// stereo slots (each with a second pair of paths for cross-fading to a new IR) convolve the same input.
//
// The IR is split by position: its first taps run as a head, the rest in levels of uniformly
// partitioned FFT convolution whose partitions grow with their distance from the start (64, 256,
// 1024, 4096, then 16384 samples), so a long IR costs few spectral products per sample. For small
// host blocks the head is a 64-tap direct filter; prepared for blocks of 128 samples or more, the
// head is a uniformly partitioned level of its own whose partition is the largest power of two
// within the block (at most 8192), taking the IR up to the first larger level. Its first partition
// is convolved with the block as far as it has arrived (the rest of the frame counted as silence),
// so it needs no latency either, and a host block of the prepared size costs one transform per
// input and one inverse transform per path. Blocks of any other length, and blocks that straddle
// the head's partitions, are cut at the partition boundaries and stay exact.
// A level whose partitions start at least one partition into the IR can wait for a complete input
// block before it transforms it and still deliver in time, so nothing adds latency. Each input's
// block is transformed once per level and shared by every path that reads that input. The levels
// from 256 on start two partitions in: each of their runs (the input transforms, the spectral
// products and the inverse transforms) is spread evenly over the partition's time that leaves, so
// every block costs about the average and no block carries a whole run of a long level, nor the
// transforms of every level whose run falls on the same sample (no thread, no waiting, and the
// output stays exact).
//
// An IR becomes a Kernel (its partition spectra) off the audio thread; the audio thread then points
// a path at it without allocating. A path given a kernel, or switched on again, is exact from the next
// sample: the output it still owes for input already heard is computed from the stored input spectra.
//
// The FFT plans and every buffer are made by prepare; process allocates nothing, takes no lock and
// accepts any block size.
class PartitionedConvolver
{
public:
    // An IR split into partition spectra for one prepared layout. Immutable once made.
    struct Kernel;
    struct KernelDeleter
    {
        void operator()(Kernel* kernel) const noexcept;
    };
    using KernelPtr = std::unique_ptr<Kernel, KernelDeleter>;

    PartitionedConvolver();
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // pathInputs[i] is the input channel path i reads. IRs longer than maximumIRLength are cut.
    // maximumBlockSize is the longest block the host is expected to hand over (longer ones are
    // still processed); it sizes the head. Clears every IR and all history; kernels made before no
    // longer play.
    void prepare(int numInputs, std::vector<int> pathInputs, int maximumIRLength, int maximumBlockSize = 64);

    // Transforms an IR into a kernel for the current layout. Any thread, also while process runs,
    // but never while prepare runs.
    KernelPtr makeKernel(const float* samples, int length) const;
    static int getKernelLength(const Kernel& kernel) noexcept;

    // Audio thread (or while no audio runs): the path plays the kernel from the next sample on,
    // exactly (null silences it). The kernel must outlive its use by the path. A kernel made for
    // another layout silences the path. With later, the output the path owes from the spread levels'
    // past runs is computed over the next blocks instead of at once (a bounded number of spectral
    // products per sample processed): the path is exact only once isCaughtUp says so.
    void setKernel(int path, const Kernel* kernel, bool later = false) noexcept;
    bool isCaughtUp(int path) const noexcept;

    // Audio thread: a disabled path costs nothing and outputs silence; enabling it again makes it
    // exact from the next sample, like a new kernel (with later, once isCaughtUp says so).
    void setPathEnabled(int path, bool enabled, bool later = false) noexcept;

    // Replaces the IR of one path by a kernel the convolver owns (an empty IR silences it). Not
    // while process runs.
    void setImpulseResponse(int path, const float* samples, int length);

    // Clears the input history and any output still to come, keeping the IRs.
    void reset() noexcept;

    // Convolves numSamples samples of every input; writes each path's output (replacing).
    void process(const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    int getNumInputs() const noexcept { return numInputs; }
    int getNumPaths() const noexcept { return static_cast<int>(paths.size()); }
    int getMaximumIRLength() const noexcept { return maxIRLength; }

    // The partition layout, for tests and benchmarks: per level (the head first, when there is
    // one) its partition size, first tap and partition count. Without a head the first
    // directLength taps are a direct filter.
    struct LevelLayout
    {
        int partitionSize;
        int start;
        int numPartitions;
    };
    static constexpr int directLength = 64;
    std::vector<LevelLayout> getLayout() const;
    // The head's partition size, 0 when the head is the direct filter.
    int getHeadSize() const noexcept { return headSize; }

private:
    struct Level;
    struct Path
    {
        int input = 0;
        const Kernel* kernel = nullptr;
        bool enabled = true;
        std::vector<float> ring; // output still to come, by absolute sample position modulo its size
        KernelPtr owned;
        // Per level: the past runs whose output the path still has to work out (-1 for none), paid a
        // few partition products per block.
        std::vector<long long> owedRuns;
        bool owes = false;
        // The head's products of the partitions after its first with the complete blocks before,
        // for the head block in progress (split spectrum).
        std::vector<float> headTail;
    };

    bool plays(const Path& path) const noexcept;
    void runLevel(Level& level) noexcept;
    // Transforms the input's frame that ended at the level's latest run into its newest spectrum.
    void transformLevelInput(Level& level, int input) noexcept;
    // Works on the level's spread run as far as its share of the count samples just processed asks
    // (all of it with finish).
    void advanceRun(Level& level, bool finish, int count) noexcept;
    // How many of the path's partitions meet stored input at the level's run `runsAgo` runs back.
    int activePartitions(const Level& level, const Path& path, int runsAgo) const noexcept;
    void multiplyAdd(const Level& level, const Path& path, int runsAgo, int partition,
                     float* acc) const noexcept;
    // The path's whole product for the level's run `runsAgo` runs back (0 = the latest), transformed
    // back into time; false when the path has nothing at that level.
    bool pathProduct(Level& level, const Path& path, int runsAgo, float* acc, float* complex,
                     float* time) noexcept;
    // Adds what a run owes from now on to the path's output.
    void deliver(const Level& level, Path& path, long long run, const float* time) noexcept;
    void catchUp(Path& path, bool later) noexcept;
    // Pays what paths owe from the level's past runs, partition product by partition product, up to
    // about budget bins; returns the bins spent.
    long long payOwedRuns(Level& level, long long budget) noexcept;
    void multiplyAddSpectra(const Level& level, const float* x, const float* h, float* acc) const noexcept;
    // The head: transforms the frame of the head block starting at blockStart with `known` of its
    // samples arrived; the head's output for [from, from + count); what comes after the first
    // partition for the next block.
    void transformHeadFrame(int input, long long blockStart, int known) noexcept;
    void processHead(Path& path, long long from, int count) noexcept;
    void computeHeadTail(Path& path) noexcept;
    void finishHeadBlock(bool transformed) noexcept;

    int numInputs = 0;
    int maxIRLength = 0;
    unsigned layoutId = 0;
    std::vector<Path> paths;

    // Input history per channel: a ring written twice (at i and i + historySize), so that any
    // stretch of up to historySize past samples is contiguous.
    int historySize = 0;
    int historyMask = 0;
    std::vector<std::vector<float>> history;

    int outputRingSize = 0;
    int outputRingMask = 0;

    std::vector<std::unique_ptr<Level>> levels;
    int headSize = 0; // 0: the direct filter is the head
    std::unique_ptr<Level> head;
    long long position = 0;   // samples processed since prepare or reset
    bool lumpInChunk = false; // a large transform of the spread work ran in the current chunk
    bool idle = true;         // no path played in the last chunk: the levels were not run
};
