#include "Dsp/Convolution/PartitionedConvolver.h"

#include "Dsp/SampleGuard.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

// A named namespace rather than an anonymous one: the convolver's nested types keep these as
// members, and the sources compile in batches, where GCC warns about members of an anonymous type.
namespace PartitionedConvolverParts
{
// Partition sizes and where each level starts, smallest first; each level ends where the next one
// begins, and the last takes the rest of the IR. The larger levels start two partitions in, which
// leaves one partition's time between a block's arrival and the first output it owes.
struct LevelPlan
{
    int size;
    int start;
};
// What paths owe is paid at this many spectral products (bins) per sample processed.
constexpr long long owedBudgetPerSample = 1024;

constexpr LevelPlan levelPlans[] = {{64, 64}, {256, 512}, {1024, 2048}, {4096, 8192}, {16384, 32768}};

// A head of its own pays from this block size on; its partition never exceeds the largest.
constexpr int smallestHead = 128;
constexpr int largestHead = 8192;

// What one real transform of fftSize points costs, in bins of a partition product, as measured with
// FFTW's estimated plans: n log2(n) / 4 bins up to 16384 points, twice that above (the estimated
// plans of the largest sizes run at half the speed per point).
long long transformCostInBins(int fftSize)
{
    long long log2 = 0;
    while ((1LL << log2) < fftSize)
        ++log2;
    const auto cost = static_cast<long long>(fftSize) * log2 / 4;
    return std::max<long long>(1, fftSize > 16384 ? 2 * cost : cost);
}

// Transforms from this size on are the lumps of the spread work: one of them waits for a chunk in
// which no other ran (the levels' runs and what paths owe together), where its run has the time.
constexpr int lumpTransformSize = 8192;

int nextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result *= 2;
    return result;
}

// FFTW's planner is not reentrant; other code in the process (JUCE's FFT among it, on the engines'
// auto-align threads) plans too. Making it thread-safe must itself happen before any thread plans,
// so it is done while the library loads, before any of our threads exist.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

[[maybe_unused]] const bool plannerThreadSafe = []
{
    makePlannerThreadSafe();
    return true;
}();

unsigned nextLayoutId()
{
    static std::atomic<unsigned> counter{0};
    return ++counter;
}

struct FftwFree
{
    void operator()(void* memory) const noexcept { fftwf_free(memory); }
};
using FloatArray = std::unique_ptr<float[], FftwFree>;

FloatArray allocateFloats(std::size_t count)
{
    auto* memory = static_cast<float*>(fftwf_malloc(sizeof(float) * std::max<std::size_t>(count, 1)));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::memset(memory, 0, sizeof(float) * std::max<std::size_t>(count, 1));
    return FloatArray(memory);
}
// FFTW's interleaved complex values to and from the split layout the spectral products run on
// (real parts, then imaginary parts, `half` floats apart), which vectorises without shuffles.
void toSplit(const float* __restrict interleaved, float* __restrict split, int bins, int half) noexcept
{
    for (int i = 0; i < bins; ++i)
    {
        split[i] = interleaved[2 * i];
        split[half + i] = interleaved[2 * i + 1];
    }
}

void toInterleaved(const float* __restrict split, float* __restrict interleaved, int bins, int half) noexcept
{
    for (int i = 0; i < bins; ++i)
    {
        interleaved[2 * i] = split[i];
        interleaved[2 * i + 1] = split[half + i];
    }
}
} // namespace PartitionedConvolverParts

using namespace PartitionedConvolverParts;

struct PartitionedConvolver::Kernel
{
    unsigned layoutId = 0;
    int length = 0;
    std::vector<float> direct;
    struct LevelSpectra
    {
        FloatArray spectra; // `active` spectra, scaled by 1 / fftSize
        int active = 0;
    };
    std::vector<LevelSpectra> levels;
    LevelSpectra head;
};

struct PartitionedConvolver::Level
{
    int index = 0;
    int size = 0;
    int start = 0;
    int numPartitions = 0;
    int runsOwed = 0; // runs whose output is not all delivered yet (start / size)
    int depth = 0;    // input spectra kept per input
    int fftSize = 0;
    int bins = 0;
    int half = 0;   // floats per real or imaginary half of a stored spectrum (padded for alignment)
    int stride = 0; // floats per stored spectrum: real parts, then imaginary parts

    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    FloatArray timeScratch;     // fftSize floats
    FloatArray complexScratch;  // bins interleaved complex values, as FFTW reads and writes them
    FloatArray spectrumScratch; // stride floats: the accumulated products, split

    FloatArray catchUpTime; // the same two, for a path's catch-up in the middle of a run
    FloatArray catchUpComplex;
    FloatArray catchUpSpectrum;
    FloatArray owedSpectrum; // the products of the owed run being paid, over as many calls as it takes

    // The owed run being paid: path (-1 for none), its slot in Path::owedRuns, the next partition.
    int payPath = -1;
    std::size_t paySlot = 0;
    int payPartition = 0;

    // A level that starts two partitions in has one partition's time between a run's input and the
    // first output it owes: its whole run (the input transforms, then each path's partition
    // products and inverse transform) is spread over that time, a share after every chunk, so that
    // no block carries a whole run of a long level. Work is counted in bins: a partition product
    // costs `bins`, a transform `transformCost`.
    bool spread = false;
    bool runInProgress = false;
    int cursorInput = 0; // input transforms done in the run
    int cursorPath = 0;
    int cursorPartition = 0;
    long long unitsDone = 0; // work done in the run
    long long transformCost = 0;

    std::vector<FloatArray> inputSpectra; // per input: depth spectra, newest at `newest`
    int newest = 0;
    int validRuns = 0;      // how many of the newest spectra hold input (the rest count as silence)
    long long lastRun = -1; // position of the latest run

    ~Level()
    {
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }

    float* inputSpectrum(int input, int age) const noexcept
    {
        auto index = newest - age;
        if (index < 0)
            index += depth;
        else if (index >= depth)
            index -= depth;
        return inputSpectra[static_cast<std::size_t>(input)].get() +
               static_cast<std::ptrdiff_t>(index) * stride;
    }
};

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

std::vector<PartitionedConvolver::LevelLayout> PartitionedConvolver::getLayout() const
{
    std::vector<LevelLayout> layout;
    if (head != nullptr)
        layout.push_back({head->size, head->start, head->numPartitions});
    for (const auto& level : levels)
        layout.push_back({level->size, level->start, level->numPartitions});
    return layout;
}

void PartitionedConvolver::prepare(int inputs, std::vector<int> pathInputs, int maximumIRLength,
                                   int maximumBlockSize)
{
    makePlannerThreadSafe();

    numInputs = std::max(1, inputs);
    maxIRLength = std::max(0, maximumIRLength);
    layoutId = nextLayoutId();

    paths.clear();
    paths.resize(pathInputs.size());
    for (std::size_t p = 0; p < pathInputs.size(); ++p)
        paths[p].input = std::clamp(pathInputs[p], 0, numInputs - 1);

    const auto makeLevel = [this](int size, int start, int numPartitions, int runsOwed, int depth)
    {
        auto level = std::make_unique<Level>();
        level->index = static_cast<int>(levels.size());
        level->size = size;
        level->start = start;
        level->numPartitions = numPartitions;
        level->runsOwed = runsOwed;
        level->depth = std::max(1, depth);
        level->fftSize = 2 * size;
        level->bins = size + 1;
        level->half = (level->bins + 7) / 8 * 8;
        level->stride = 2 * level->half;
        level->timeScratch = allocateFloats(static_cast<std::size_t>(level->fftSize));
        level->complexScratch = allocateFloats(static_cast<std::size_t>(2 * level->bins));
        level->spectrumScratch = allocateFloats(static_cast<std::size_t>(level->stride));
        level->catchUpTime = allocateFloats(static_cast<std::size_t>(level->fftSize));
        level->catchUpComplex = allocateFloats(static_cast<std::size_t>(2 * level->bins));
        level->catchUpSpectrum = allocateFloats(static_cast<std::size_t>(level->stride));
        level->owedSpectrum = allocateFloats(static_cast<std::size_t>(level->stride));
        level->spread = start >= 2 * size;
        level->transformCost = transformCostInBins(level->fftSize);

        const auto spectraFloats =
            static_cast<std::size_t>(level->depth) * static_cast<std::size_t>(level->stride);
        for (int i = 0; i < numInputs; ++i)
            level->inputSpectra.push_back(allocateFloats(spectraFloats));

        // Estimated plans: measuring takes seconds for the large sizes (on the host's thread, in
        // prepare) and gained nothing measurable here.
        auto* spectrum = reinterpret_cast<fftwf_complex*>(level->complexScratch.get());
        level->forward =
            fftwf_plan_dft_r2c_1d(level->fftSize, level->timeScratch.get(), spectrum, FFTW_ESTIMATE);
        level->inverse =
            fftwf_plan_dft_c2r_1d(level->fftSize, spectrum, level->timeScratch.get(), FFTW_ESTIMATE);
        if (level->forward == nullptr || level->inverse == nullptr)
            throw std::runtime_error("FFTW could not plan a transform");
        return level;
    };

    levels.clear();
    head.reset();
    headSize = 0;
    constexpr int numPlans = static_cast<int>(std::size(levelPlans));
    int firstPlan = 0;
    if (maximumBlockSize >= smallestHead && maxIRLength > 0)
    {
        // The head takes the IR up to the first level whose partitions are larger than its own.
        headSize = std::min(largestHead, nextPowerOfTwo(maximumBlockSize + 1) / 2);
        while (firstPlan < numPlans && levelPlans[firstPlan].size <= headSize)
            ++firstPlan;
        const auto end =
            firstPlan < numPlans ? std::min(levelPlans[firstPlan].start, maxIRLength) : maxIRLength;
        const auto numPartitions = (end + headSize - 1) / headSize;
        // One spectrum per complete block the later partitions read, and the block in progress.
        head = makeLevel(headSize, 0, numPartitions, 0, numPartitions);
        head->index = -1;
    }

    for (int k = firstPlan; k < numPlans; ++k)
    {
        const auto [size, start] = levelPlans[k];
        if (start >= maxIRLength)
            break;
        const auto end = k + 1 < numPlans ? std::min(levelPlans[k + 1].start, maxIRLength) : maxIRLength;
        const auto numPartitions = (end - start + size - 1) / size;
        const auto runsOwed = start / size;
        levels.push_back(makeLevel(size, start, numPartitions, runsOwed, numPartitions + runsOwed - 1));
    }

    int largest = directLength, latestEnd = 0;
    for (const auto& level : levels)
    {
        largest = std::max(largest, level->size);
        latestEnd = std::max(latestEnd, level->start + level->size);
    }
    largest = std::max(largest, headSize);
    // A spread level transforms its frame (two partitions) as late as one partition after the run.
    historySize = nextPowerOfTwo(std::max(3 * largest, 2 * directLength));
    historyMask = historySize - 1;
    history.assign(static_cast<std::size_t>(numInputs),
                   std::vector<float>(static_cast<std::size_t>(2 * historySize)));

    outputRingSize = nextPowerOfTwo(std::max(latestEnd, headSize) + 2 * std::max(directLength, headSize));
    outputRingMask = outputRingSize - 1;
    for (auto& path : paths)
    {
        path.ring.assign(static_cast<std::size_t>(outputRingSize), 0.0f);
        path.headTail.assign(head != nullptr ? static_cast<std::size_t>(head->stride) : 0u, 0.0f);
        path.owedRuns.assign(levels.size() * 2, -1);
        path.owes = false;
    }

    position = 0;
    idle = true;
}

PartitionedConvolver::KernelPtr PartitionedConvolver::makeKernel(const float* samples, int length) const
{
    KernelPtr kernel(new Kernel());
    kernel->layoutId = layoutId;
    length = samples == nullptr ? 0 : std::clamp(length, 0, maxIRLength);
    kernel->length = length;

    const auto transformPartitions = [samples, length](const Level& level, Kernel::LevelSpectra& spectra)
    {
        const auto reach = length - level.start;
        if (reach <= 0)
            return;
        const auto active = std::min(level.numPartitions, (reach + level.size - 1) / level.size);
        spectra.spectra =
            allocateFloats(static_cast<std::size_t>(active) * static_cast<std::size_t>(level.stride));
        spectra.active = active;

        const auto scale = 1.0f / static_cast<float>(level.fftSize);
        auto time = allocateFloats(static_cast<std::size_t>(level.fftSize));
        auto complex = allocateFloats(static_cast<std::size_t>(2 * level.bins));
        for (int q = 0; q < active; ++q)
        {
            const auto first = level.start + q * level.size;
            const auto count = std::min(level.size, length - first);
            std::fill_n(time.get(), level.fftSize, 0.0f);
            bool silent = true;
            for (int i = 0; i < count; ++i)
            {
                time[static_cast<std::size_t>(i)] = samples[first + i] * scale;
                silent = silent && samples[first + i] == 0.0f;
            }
            auto* spectrum = spectra.spectra.get() + static_cast<std::ptrdiff_t>(q) * level.stride;
            if (!silent)
            {
                fftwf_execute_dft_r2c(level.forward, time.get(),
                                      reinterpret_cast<fftwf_complex*>(complex.get()));
                toSplit(complex.get(), spectrum, level.bins, level.half);
            }
        }
    };

    if (head != nullptr)
    {
        transformPartitions(*head, kernel->head);
    }
    else
    {
        kernel->direct.assign(samples, samples + std::min(length, directLength));
        // Trailing zero taps cost time and change nothing.
        while (!kernel->direct.empty() && kernel->direct.back() == 0.0f)
            kernel->direct.pop_back();
    }

    for (const auto& level : levels)
        transformPartitions(*level, kernel->levels.emplace_back());
    return kernel;
}

void PartitionedConvolver::KernelDeleter::operator()(Kernel* kernel) const noexcept
{
    delete kernel;
}

int PartitionedConvolver::getKernelLength(const Kernel& kernel) noexcept
{
    return kernel.length;
}

bool PartitionedConvolver::plays(const Path& path) const noexcept
{
    return path.enabled && path.kernel != nullptr;
}

void PartitionedConvolver::setKernel(int path, const Kernel* kernel, bool later) noexcept
{
    if (path < 0 || path >= getNumPaths())
        return;
    auto& target = paths[static_cast<std::size_t>(path)];
    target.kernel = kernel != nullptr && kernel->layoutId == layoutId ? kernel : nullptr;
    catchUp(target, later);
}

bool PartitionedConvolver::isCaughtUp(int path) const noexcept
{
    return path < 0 || path >= getNumPaths() || !paths[static_cast<std::size_t>(path)].owes;
}

long long PartitionedConvolver::payOwedRuns(Level& level, long long budget) noexcept
{
    // A run owed stays payable across the level's next runs (it only moves one run further back):
    // until it is paid the path is not caught up, and from then on its output is exact. A run whose
    // output has all passed meanwhile is dropped.
    const auto first = static_cast<std::size_t>(level.index) * 2;
    long long spent = 0;
    while (spent < budget)
    {
        if (level.payPath < 0)
        {
            for (std::size_t p = 0; p < paths.size() && level.payPath < 0; ++p)
                for (auto slot = first; slot < first + 2; ++slot)
                    if (paths[p].owedRuns[slot] >= 0)
                    {
                        level.payPath = static_cast<int>(p);
                        level.paySlot = slot;
                        level.payPartition = 0;
                        std::fill_n(level.owedSpectrum.get(), level.stride, 0.0f);
                        break;
                    }
            if (level.payPath < 0)
                break;
        }

        auto& path = paths[static_cast<std::size_t>(level.payPath)];
        const auto run = path.owedRuns[level.paySlot];
        const auto ago = run >= 0 ? static_cast<int>((level.lastRun - run) / level.size) : level.runsOwed;
        const auto active = plays(path) && ago < level.runsOwed ? activePartitions(level, path, ago) : 0;
        if (level.payPartition < active)
        {
            multiplyAdd(level, path, ago, level.payPartition++, level.owedSpectrum.get());
            spent += level.bins;
            continue;
        }

        if (active > 0)
        {
            if (level.fftSize >= lumpTransformSize && lumpInChunk)
                break;
            lumpInChunk = lumpInChunk || level.fftSize >= lumpTransformSize;
            toInterleaved(level.owedSpectrum.get(), level.catchUpComplex.get(), level.bins, level.half);
            fftwf_execute_dft_c2r(level.inverse, reinterpret_cast<fftwf_complex*>(level.catchUpComplex.get()),
                                  level.catchUpTime.get());
            deliver(level, path, run, level.catchUpTime.get());
            spent += level.transformCost;
        }
        path.owedRuns[level.paySlot] = -1;
        path.owes =
            std::any_of(path.owedRuns.begin(), path.owedRuns.end(), [](long long r) { return r >= 0; });
        level.payPath = -1;
    }
    return spent;
}

void PartitionedConvolver::setPathEnabled(int path, bool enabled, bool later) noexcept
{
    if (path < 0 || path >= getNumPaths())
        return;
    auto& target = paths[static_cast<std::size_t>(path)];
    if (target.enabled == enabled)
        return;
    target.enabled = enabled;
    if (enabled)
        catchUp(target, later);
}

void PartitionedConvolver::setImpulseResponse(int path, const float* samples, int length)
{
    if (path < 0 || path >= getNumPaths())
        return;
    auto& target = paths[static_cast<std::size_t>(path)];
    auto kernel = samples != nullptr && length > 0 ? makeKernel(samples, length) : KernelPtr();
    setKernel(path, kernel.get());
    target.owned = std::move(kernel);
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& channel : history)
        std::fill(channel.begin(), channel.end(), 0.0f);
    for (auto& path : paths)
    {
        std::fill(path.ring.begin(), path.ring.end(), 0.0f);
        std::fill(path.owedRuns.begin(), path.owedRuns.end(), -1);
        path.owes = false;
    }
    for (auto& level : levels)
    {
        level->newest = 0;
        level->validRuns = 0;
        level->lastRun = -1;
        level->runInProgress = false;
        level->payPath = -1;
    }
    if (head != nullptr)
    {
        head->newest = 0;
        head->validRuns = 0;
        for (auto& path : paths)
            std::fill(path.headTail.begin(), path.headTail.end(), 0.0f);
    }
    position = 0;
}

int PartitionedConvolver::activePartitions(const Level& level, const Path& path, int runsAgo) const noexcept
{
    const auto& spectra = path.kernel->levels[static_cast<std::size_t>(level.index)];
    return std::min(spectra.active, level.validRuns - runsAgo);
}

void PartitionedConvolver::multiplyAdd(const Level& level, const Path& path, int runsAgo, int partition,
                                       float* acc) const noexcept
{
    const auto& spectra = path.kernel->levels[static_cast<std::size_t>(level.index)];
    multiplyAddSpectra(level, level.inputSpectrum(path.input, runsAgo + partition),
                       spectra.spectra.get() + static_cast<std::ptrdiff_t>(partition) * level.stride, acc);
}

void PartitionedConvolver::multiplyAddSpectra(const Level& level, const float* x, const float* h,
                                              float* acc) const noexcept
{
    const auto bins = level.bins;
    const auto half = level.half;
    const auto* __restrict xr = x;
    const auto* __restrict xi = x + half;
    const auto* __restrict hr = h;
    const auto* __restrict hi = h + half;
    auto* __restrict sr = acc;
    auto* __restrict si = acc + half;
    for (int i = 0; i < bins; ++i)
    {
        sr[i] += xr[i] * hr[i] - xi[i] * hi[i];
        si[i] += xr[i] * hi[i] + xi[i] * hr[i];
    }
}

bool PartitionedConvolver::pathProduct(Level& level, const Path& path, int runsAgo, float* acc,
                                       float* complex, float* time) noexcept
{
    const auto active = activePartitions(level, path, runsAgo);
    if (active <= 0)
        return false;

    std::fill_n(acc, level.stride, 0.0f);
    for (int q = 0; q < active; ++q)
        multiplyAdd(level, path, runsAgo, q, acc);
    toInterleaved(acc, complex, level.bins, level.half);
    fftwf_execute_dft_c2r(level.inverse, reinterpret_cast<fftwf_complex*>(complex), time);
    return true;
}

void PartitionedConvolver::deliver(const Level& level, Path& path, long long run, const float* time) noexcept
{
    // The frame's second half is the output for the block that ended at `run`, due from
    // run - size + start on; whatever of it lies in the past is dropped. The stretch starts on a
    // multiple of the partition size, so it never wraps around the ring.
    const auto* result = time + level.size;
    const auto first = run - level.size + level.start;
    const auto skip = static_cast<int>(std::clamp<long long>(position - first, 0, level.size));
    auto* __restrict out = path.ring.data() + ((first + skip) & outputRingMask);
    const auto* __restrict in = result + skip;
    for (int i = 0; i < level.size - skip; ++i)
        out[i] += in[i];
}

void PartitionedConvolver::advanceRun(Level& level, bool finish, int count) noexcept
{
    // What is left of the run, spread evenly over the time left (this chunk included). Counted
    // afresh each time, so a path switched on or given a new kernel during the run is spread too.
    const auto numPaths = static_cast<int>(paths.size());
    long long target = 0;
    auto mayWait = false;
    if (!finish)
    {
        auto remaining = static_cast<long long>(numInputs - level.cursorInput) * level.transformCost;
        long long transformsLeft = numInputs - level.cursorInput;
        for (int p = level.cursorPath; p < numPaths; ++p)
        {
            const auto& path = paths[static_cast<std::size_t>(p)];
            if (!plays(path))
                continue;
            const auto active = activePartitions(level, path, 0);
            if (active > 0)
            {
                remaining +=
                    static_cast<long long>(active - (p == level.cursorPath ? level.cursorPartition : 0)) *
                        level.bins +
                    level.transformCost;
                ++transformsLeft;
            }
        }
        const auto timeLeft = level.lastRun + level.size - position;
        target = level.unitsDone + (remaining * count + count + timeLeft - 1) / (count + timeLeft);
        // A transform may wait for a chunk without another only while at least two chunks of this
        // size remain per transform left, so waiting never piles them up at the end of the run.
        mayWait = 2 * transformsLeft * count < timeLeft;
    }
    const auto lump = level.fftSize >= lumpTransformSize;
    while (level.runInProgress && (finish || level.unitsDone < target))
    {
        // Another lump already ran in this chunk: this level's waits for the next one.
        const auto lumpWaits = lump && mayWait && lumpInChunk;
        if (level.cursorInput < numInputs)
        {
            if (lumpWaits)
                break;
            transformLevelInput(level, level.cursorInput++);
            level.unitsDone += level.transformCost;
            lumpInChunk = lumpInChunk || lump;
            continue;
        }
        if (level.cursorPath >= numPaths)
        {
            level.runInProgress = false;
            break;
        }
        auto& path = paths[static_cast<std::size_t>(level.cursorPath)];
        const auto active = plays(path) ? activePartitions(level, path, 0) : 0;
        if (level.cursorPartition >= active)
        {
            ++level.cursorPath;
            level.cursorPartition = 0;
            continue;
        }

        // The path's last product comes with its inverse transform.
        if (lumpWaits && level.cursorPartition + 1 == active)
            break;
        auto* acc = level.spectrumScratch.get();
        if (level.cursorPartition == 0)
            std::fill_n(acc, level.stride, 0.0f);
        multiplyAdd(level, path, 0, level.cursorPartition++, acc);
        level.unitsDone += level.bins;

        if (level.cursorPartition == active)
        {
            toInterleaved(acc, level.complexScratch.get(), level.bins, level.half);
            fftwf_execute_dft_c2r(level.inverse, reinterpret_cast<fftwf_complex*>(level.complexScratch.get()),
                                  level.timeScratch.get());
            deliver(level, path, level.lastRun, level.timeScratch.get());
            level.unitsDone += level.transformCost;
            lumpInChunk = lumpInChunk || lump;
            ++level.cursorPath;
            level.cursorPartition = 0;
        }
    }
}

void PartitionedConvolver::catchUp(Path& path, bool later) noexcept
{
    // Whatever the ring holds was owed by the IR before; the new one's share of the runs already
    // made is computed again from the stored input spectra.
    std::fill(path.ring.begin(), path.ring.end(), 0.0f);
    std::fill(path.owedRuns.begin(), path.owedRuns.end(), -1);
    path.owes = false;
    const auto index = static_cast<int>(&path - paths.data());
    for (auto& level : levels)
        if (level->payPath == index)
            level->payPath = -1;
    if (head != nullptr && plays(path))
        computeHeadTail(path);
    if (!plays(path) || idle)
        return;

    for (auto& level : levels)
    {
        if (level->lastRun < 0)
            continue;
        for (int ago = 0; ago < level->runsOwed; ++ago)
        {
            const auto run = level->lastRun - static_cast<long long>(ago) * level->size;
            if (run - level->size + level->start + level->size <= position)
                continue;

            // A run still being spread reaches this path later, or is working on it now: it starts
            // the path again with its new IR.
            if (ago == 0 && level->runInProgress && level->cursorPath <= index)
            {
                if (level->cursorPath == index)
                    level->cursorPartition = 0;
                continue;
            }

            // The spread levels' runs can wait for the next blocks.
            if (later && level->spread && activePartitions(*level, path, ago) > 0)
            {
                path.owedRuns[static_cast<std::size_t>(level->index) * 2 + static_cast<std::size_t>(ago)] =
                    run;
                path.owes = true;
                continue;
            }

            if (pathProduct(*level, path, ago, level->catchUpSpectrum.get(), level->catchUpComplex.get(),
                            level->catchUpTime.get()))
                deliver(*level, path, run, level->catchUpTime.get());
        }
    }
}

void PartitionedConvolver::transformHeadFrame(int input, long long blockStart, int known) noexcept
{
    // The block in progress with the one before it, the samples still to come counted as silence.
    auto* time = head->timeScratch.get();
    const auto* frame =
        history[static_cast<std::size_t>(input)].data() + ((blockStart - headSize) & historyMask);
    std::copy_n(frame, headSize + known, time);
    std::fill(time + headSize + known, time + head->fftSize, 0.0f);
    fftwf_execute_dft_r2c(head->forward, time, reinterpret_cast<fftwf_complex*>(head->complexScratch.get()));
    toSplit(head->complexScratch.get(), head->inputSpectrum(input, -1), head->bins, head->half);
}

void PartitionedConvolver::computeHeadTail(Path& path) noexcept
{
    auto* acc = path.headTail.data();
    std::fill(path.headTail.begin(), path.headTail.end(), 0.0f);
    const auto& spectra = path.kernel->head;
    // Partition q meets the complete block q - 1 blocks before the latest.
    const auto count = std::min(spectra.active, head->validRuns + 1);
    for (int q = 1; q < count; ++q)
        multiplyAddSpectra(*head, head->inputSpectrum(path.input, q - 1),
                           spectra.spectra.get() + static_cast<std::ptrdiff_t>(q) * head->stride, acc);
}

void PartitionedConvolver::processHead(Path& path, long long from, int count) noexcept
{
    const auto offset = static_cast<int>(from & (headSize - 1));
    auto* acc = head->spectrumScratch.get();
    std::copy(path.headTail.begin(), path.headTail.end(), acc);
    const auto& spectra = path.kernel->head;
    if (spectra.active > 0)
        multiplyAddSpectra(*head, head->inputSpectrum(path.input, -1), spectra.spectra.get(), acc);
    toInterleaved(acc, head->complexScratch.get(), head->bins, head->half);
    fftwf_execute_dft_c2r(head->inverse, reinterpret_cast<fftwf_complex*>(head->complexScratch.get()),
                          head->timeScratch.get());

    // The frame's second half is the head block; a piece never crosses its end, nor the ring's.
    const auto* __restrict in = head->timeScratch.get() + headSize + offset;
    auto* __restrict out = path.ring.data() + (from & outputRingMask);
    for (int i = 0; i < count; ++i)
        out[i] += in[i];
}

void PartitionedConvolver::finishHeadBlock(bool transformed) noexcept
{
    // The complete block's spectrum joins those the later partitions read (it is kept even while
    // nothing plays, so a path switched on later has them).
    if (!transformed)
        for (int input = 0; input < numInputs; ++input)
            transformHeadFrame(input, position - headSize, headSize);
    head->newest = head->newest + 1 == head->depth ? 0 : head->newest + 1;
    head->validRuns = std::min(head->validRuns + 1, head->depth - 1);
    for (auto& path : paths)
        if (plays(path))
            computeHeadTail(path);
}

void PartitionedConvolver::transformLevelInput(Level& level, int input) noexcept
{
    // The block that ended at the level's latest run, with the one before it: the overlap-save frame.
    const auto frameStart = level.lastRun - level.fftSize;
    const auto* frame = history[static_cast<std::size_t>(input)].data() + (frameStart & historyMask);
    std::copy_n(frame, level.fftSize, level.timeScratch.get());
    fftwf_execute_dft_r2c(level.forward, level.timeScratch.get(),
                          reinterpret_cast<fftwf_complex*>(level.complexScratch.get()));
    toSplit(level.complexScratch.get(), level.inputSpectrum(input, 0), level.bins, level.half);
}

void PartitionedConvolver::runLevel(Level& level) noexcept
{
    level.newest = level.newest + 1 == level.depth ? 0 : level.newest + 1;
    level.validRuns = std::min(level.validRuns + 1, level.depth);
    level.lastRun = position;

    if (level.spread)
    {
        // The input transforms are the run's first work; nothing reads the new spectra before.
        level.runInProgress = true;
        level.cursorInput = 0;
        level.cursorPath = 0;
        level.cursorPartition = 0;
        level.unitsDone = 0;
        return;
    }

    for (int input = 0; input < numInputs; ++input)
        transformLevelInput(level, input);
    for (auto& path : paths)
        if (plays(path) && pathProduct(level, path, 0, level.spectrumScratch.get(),
                                       level.complexScratch.get(), level.timeScratch.get()))
            deliver(level, path, position, level.timeScratch.get());
}

void PartitionedConvolver::process(const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    const auto anyPlays =
        std::any_of(paths.begin(), paths.end(), [this](const Path& path) { return plays(path); });
    if (!anyPlays)
    {
        // Nothing to convolve: keep the history going for the direct taps and forget the spectra.
        idle = true;
        for (auto& level : levels)
        {
            level->validRuns = 0;
            level->runInProgress = false;
        }
    }
    else
    {
        idle = false;
    }

    const auto anyOwes = std::any_of(paths.begin(), paths.end(), [](const Path& path) { return path.owes; });
    // What paths owe is paid at a rate per sample, so a large block pays more at once than a small
    // one and no block carries much of it.
    // Chunks never cross a multiple of the head's partition (the direct length without a head), the
    // smallest partition size.
    const auto chunkLimit = head != nullptr ? headSize : directLength;
    int done = 0;
    while (done < numSamples)
    {
        const auto offset = static_cast<int>(position & (chunkLimit - 1));
        const auto count = std::min(numSamples - done, chunkLimit - offset);
        const auto chunkStart = position;

        for (int input = 0; input < numInputs; ++input)
        {
            auto* ring = history[static_cast<std::size_t>(input)].data();
            const auto* in = inputs[input] + done;
            // A chunk never crosses a multiple of its limit, nor therefore the ring's end.
            const auto at = static_cast<int>(chunkStart & historyMask);
            std::copy_n(in, count, ring + at);
            std::copy_n(in, count, ring + at + historySize);
        }

        if (anyPlays && head != nullptr)
        {
            for (int input = 0; input < numInputs; ++input)
                transformHeadFrame(input, chunkStart - offset, offset + count);
            for (auto& path : paths)
                if (plays(path))
                    processHead(path, chunkStart, count);
        }
        else if (anyPlays)
        {
            for (auto& path : paths)
            {
                if (!plays(path))
                    continue;
                auto* __restrict out = path.ring.data() + (chunkStart & outputRingMask);
                const auto& taps = path.kernel->direct;
                const auto* x = history[static_cast<std::size_t>(path.input)].data();
                for (std::size_t k = 0; k < taps.size(); ++k)
                {
                    const auto tap = taps[k];
                    const auto* __restrict past =
                        x + ((chunkStart - static_cast<long long>(k)) & historyMask);
                    for (int i = 0; i < count; ++i)
                        out[i] += tap * past[i];
                }
            }
        }

        position += count;
        lumpInChunk = false;
        if (head != nullptr && (position & (headSize - 1)) == 0)
            finishHeadBlock(anyPlays);
        if (anyPlays)
        {
            auto owedBudget = static_cast<long long>(count) * owedBudgetPerSample;
            for (auto& level : levels)
            {
                // A spread run ends, at the latest, where the next one begins, and so does the
                // working out of what paths owe from the runs before.
                const auto boundary = (position & (level->size - 1)) == 0;
                if (level->runInProgress)
                    advanceRun(*level, boundary, count);
                if (anyOwes && owedBudget > 0)
                    owedBudget -= payOwedRuns(*level, owedBudget);
                if (boundary)
                    runLevel(*level);
            }
        }

        for (std::size_t p = 0; p < paths.size(); ++p)
        {
            auto& path = paths[p];
            if (!plays(path))
            {
                std::fill_n(outputs[p] + done, count, 0.0f);
                continue;
            }
            auto* ring = path.ring.data() + (chunkStart & outputRingMask);
            std::copy_n(ring, count, outputs[p] + done);
            std::fill_n(ring, count, 0.0f);
        }
        done += count;
    }

    // The input history, the stored spectra and the output still to come would carry a non-finite
    // value for as long as the longest IR: should one ever show, everything starts again from
    // silence (the IRs stay). Such a value reaches every later output sample of the path (a
    // transform spreads it over its whole partition), so the block's last sample shows it.
    if (anyPlays && numSamples > 0)
        for (std::size_t p = 0; p < paths.size(); ++p)
            if (plays(paths[p]) && Dsp::isNonFinite(outputs[p][numSamples - 1]))
            {
                reset();
                for (std::size_t q = 0; q < paths.size(); ++q)
                    std::fill_n(outputs[q], numSamples, 0.0f);
                break;
            }
}
