#include "Dsp/Speaker/ResampledRNN.h"

#include <nlohmann/json.hpp>
#include <xsimd/xsimd.hpp>

#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
using Json = nlohmann::json;
using Batch = xsimd::make_sized_batch_t<float, 4>;
static_assert(!std::is_void_v<Batch>, "four-float batches are needed");

// A refusal of the document, with the path of the offending value.
struct DocumentError
{
    std::string message;
};

const Json& member(const Json& object, const char* key, const std::string& path)
{
    if (!object.is_object())
        throw DocumentError{path + " must be an object, but is " + object.type_name()};
    const auto found = object.find(key);
    if (found == object.end())
        throw DocumentError{path + " has no \"" + key + "\""};
    return *found;
}

const Json& array(const Json& value, std::size_t expectedSize, const std::string& path)
{
    if (!value.is_array())
        throw DocumentError{path + " must be an array, but is " + value.type_name()};
    if (value.size() != expectedSize)
        throw DocumentError{path + " must hold " + std::to_string(expectedSize) + " values, but holds " +
                            std::to_string(value.size())};
    return value;
}

// Numbers and booleans (as 1 or 0) are accepted; anything else, and any value that is not finite in
// single precision, is refused.
float number(const Json& value, const std::string& path)
{
    float result = 0.0f;
    if (value.is_boolean())
        result = value.get<bool>() ? 1.0f : 0.0f;
    else if (value.is_number())
        result = static_cast<float>(value.get<double>());
    else
        throw DocumentError{path + " must be a number, but is " + value.type_name()};

    if (!std::isfinite(result))
        throw DocumentError{path + " is not a finite number"};
    return result;
}

std::string at(const std::string& path, std::size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}
} // namespace

template <int HiddenSize>
juce::Result ResampledRNN<HiddenSize>::initialise(const void* data, int size, double newModelSampleRate)
{
    if (data == nullptr || size <= 0)
        return juce::Result::fail("Speaker model: the document is empty");

    try
    {
        const auto text =
            juce::MemoryInputStream(data, static_cast<std::size_t>(size), false).readEntireStreamAsString();
        const auto document = Json::parse(text.toStdString());

        const auto& layers = member(document, "layers", "the document");
        if (!layers.is_array() || layers.size() < 2)
            throw DocumentError{"\"layers\" must be an array of two layers"};

        const auto& lstm = member(layers[0], "weights", "layers[0]");
        const auto& dense = member(layers[1], "weights", "layers[1]");
        if (const auto activation = layers[1].find("activation");
            layers[1].is_object() && activation != layers[1].end() && !activation->is_string())
            throw DocumentError{std::string("layers[1].activation must be a string, but is ") +
                                activation->type_name()};

        Parameters loaded;
        array(lstm, 3, "layers[0].weights");
        array(dense, 2, "layers[1].weights");

        const std::string kernelPath = "layers[0].weights[0]";
        const auto& kernelRows = array(lstm[0], 1, kernelPath);
        const auto& kernelRow = array(kernelRows[0], numColumns, at(kernelPath, 0));
        for (std::size_t column = 0; column < numColumns; ++column)
            loaded.kernel[column] = number(kernelRow[column], at(at(kernelPath, 0), column));

        const std::string recurrentPath = "layers[0].weights[1]";
        const auto& recurrentRows = array(lstm[1], HiddenSize, recurrentPath);
        for (std::size_t row = 0; row < HiddenSize; ++row)
        {
            const auto& values = array(recurrentRows[row], numColumns, at(recurrentPath, row));
            for (std::size_t column = 0; column < numColumns; ++column)
                loaded.recurrent[row][column] = number(values[column], at(at(recurrentPath, row), column));
        }

        const std::string biasPath = "layers[0].weights[2]";
        const auto& bias = array(lstm[2], numColumns, biasPath);
        for (std::size_t column = 0; column < numColumns; ++column)
            loaded.bias[column] = number(bias[column], at(biasPath, column));

        const std::string densePath = "layers[1].weights[0]";
        const auto& denseRows = array(dense[0], HiddenSize, densePath);
        for (std::size_t row = 0; row < HiddenSize; ++row)
            loaded.dense[row] =
                number(array(denseRows[row], 1, at(densePath, row))[0], at(at(densePath, row), 0));

        const std::string denseBiasPath = "layers[1].weights[1]";
        loaded.denseBias = number(array(dense[1], 1, denseBiasPath)[0], at(denseBiasPath, 0));

        parameters = loaded;
        modelSampleRate = newModelSampleRate;
        computeRestState();
        reset();
        return juce::Result::ok();
    }
    catch (const DocumentError& error)
    {
        return juce::Result::fail("Speaker model: " + juce::String(error.message));
    }
    catch (const std::exception& error)
    {
        return juce::Result::fail("Speaker model: " + juce::String(error.what()));
    }
    catch (...)
    {
        return juce::Result::fail("Speaker model: the document could not be read");
    }
}

namespace
{
// 1 / sqrt(1 + v^2): the processor's estimate refined by one Newton-Raphson step.
inline Batch unitNorm(Batch v) noexcept
{
    const auto s = xsimd::fma(v, v, Batch(1.0f));
    const auto r0 = xsimd::rsqrt(s);
    return r0 * (Batch(3.0f) - s * r0 * r0) * Batch(0.5f);
}

inline float unitNorm(float v) noexcept
{
    const auto s = 1.0f + v * v;
    const auto r0 = 1.0f / std::sqrt(s);
    return r0 * (3.0f - s * r0 * r0) * 0.5f;
}

inline Batch tanhBatch(Batch x) noexcept
{
    const auto x2 = x * x;
    const auto p = x * xsimd::fma(x2, xsimd::fma(x2, Batch(0.009702402f), Batch(0.16532698f)), Batch(1.0f));
    return p * unitNorm(p);
}

inline Batch sigmoidBatch(Batch x) noexcept
{
    const auto x2 = x * x;
    const auto poly = xsimd::fma(
        x2,
        xsimd::fma(x2, xsimd::fma(x2, Batch(0.0000019080537f), Batch(0.0002551745f)), Batch(0.020850368f)),
        Batch(0.5f));
    const auto q = x * poly;
    return xsimd::fma(Batch(0.5f) * q, unitNorm(q), Batch(0.5f));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VARO_WIDE_GATE_KERNEL 1

// The gate sums of one step with eight-float fused multiply-adds: bias + kernel * u + the recurrent
// matrix times the previous hidden state, for all columns at once. Compiled for AVX2 with FMA and
// only called after the processor said it has both; written with intrinsics alone so that nothing
// compiled for these instructions is shared with the rest of the program.
template <int Columns, int Rows>
__attribute__((target("avx2,fma"))) void gateSumsWide(const float* kernel, const float* bias,
                                                      const float* recurrent, const float* hidden, float u,
                                                      float* sums) noexcept
{
    static_assert(Columns % 8 == 0);
    constexpr int batches = Columns / 8;
    __m256 acc[batches];
    const auto input = _mm256_set1_ps(u);
    for (int b = 0; b < batches; ++b)
        acc[b] = _mm256_fmadd_ps(_mm256_loadu_ps(kernel + 8 * b), input, _mm256_loadu_ps(bias + 8 * b));

    for (int row = 0; row < Rows; ++row)
    {
        const auto h = _mm256_set1_ps(hidden[row]);
        const auto* weights = recurrent + row * Columns;
        for (int b = 0; b < batches; ++b)
            acc[b] = _mm256_fmadd_ps(_mm256_loadu_ps(weights + 8 * b), h, acc[b]);
    }

    for (int b = 0; b < batches; ++b)
        _mm256_storeu_ps(sums + 8 * b, acc[b]);
}
#endif

#if VARO_WIDE_GATE_KERNEL
#define VARO_WIDE __attribute__((target("avx2,fma"), always_inline)) inline

// The activations of the four-float path, eight floats at a time.
VARO_WIDE __m256 unitNormWide(__m256 v) noexcept
{
    const auto s = _mm256_fmadd_ps(v, v, _mm256_set1_ps(1.0f));
    const auto r0 = _mm256_rsqrt_ps(s);
    const auto refine = _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(s, r0), r0));
    return _mm256_mul_ps(_mm256_mul_ps(r0, refine), _mm256_set1_ps(0.5f));
}

VARO_WIDE __m256 tanhWide(__m256 x) noexcept
{
    const auto x2 = _mm256_mul_ps(x, x);
    const auto poly =
        _mm256_fmadd_ps(x2, _mm256_fmadd_ps(x2, _mm256_set1_ps(0.009702402f), _mm256_set1_ps(0.16532698f)),
                        _mm256_set1_ps(1.0f));
    const auto p = _mm256_mul_ps(x, poly);
    return _mm256_mul_ps(p, unitNormWide(p));
}

VARO_WIDE __m256 sigmoidWide(__m256 x) noexcept
{
    const auto x2 = _mm256_mul_ps(x, x);
    const auto poly = _mm256_fmadd_ps(
        x2,
        _mm256_fmadd_ps(x2,
                        _mm256_fmadd_ps(x2, _mm256_set1_ps(0.0000019080537f), _mm256_set1_ps(0.0002551745f)),
                        _mm256_set1_ps(0.020850368f)),
        _mm256_set1_ps(0.5f));
    const auto q = _mm256_mul_ps(x, poly);
    return _mm256_fmadd_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), q), unitNormWide(q), _mm256_set1_ps(0.5f));
}

// Cell and hidden state of eight units from their gate sums, which lie HiddenSize apart.
template <int HiddenSize>
__attribute__((target("avx2,fma"))) void finishUnitsWide(const float* sums, float* cellState,
                                                         float* nextHidden) noexcept
{
    const auto i = sigmoidWide(_mm256_loadu_ps(sums));
    const auto f = sigmoidWide(_mm256_loadu_ps(sums + HiddenSize));
    const auto g = tanhWide(_mm256_loadu_ps(sums + 2 * HiddenSize));
    const auto o = sigmoidWide(_mm256_loadu_ps(sums + 3 * HiddenSize));
    const auto c = _mm256_fmadd_ps(f, _mm256_loadu_ps(cellState), _mm256_mul_ps(i, g));
    _mm256_storeu_ps(cellState, c);
    _mm256_storeu_ps(nextHidden, _mm256_mul_ps(o, tanhWide(c)));
}

#undef VARO_WIDE
#endif
} // namespace

template <int HiddenSize> float ResampledRNN<HiddenSize>::tanhApprox(float x) noexcept
{
    const auto x2 = x * x;
    const auto p = x * (1.0f + x2 * (0.16532698f + x2 * 0.009702402f));
    return p * unitNorm(p);
}

template <int HiddenSize> float ResampledRNN<HiddenSize>::sigmoidApprox(float x) noexcept
{
    const auto x2 = x * x;
    const auto q = x * (0.5f + x2 * (0.020850368f + x2 * (0.0002551745f + x2 * 0.0000019080537f)));
    return 0.5f + 0.5f * q * unitNorm(q);
}

template <int HiddenSize> bool ResampledRNN<HiddenSize>::wideKernelAvailable() noexcept
{
#if VARO_WIDE_GATE_KERNEL
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

template <int HiddenSize> float ResampledRNN<HiddenSize>::process(float u) noexcept
{
    constexpr int width = static_cast<int>(Batch::size);
    alignas(16) std::array<float, HiddenSize> nextHidden;

    // Cell and hidden state of four units from their four gate sums.
    const auto finishUnits = [&](int unit, Batch ai, Batch af, Batch ag, Batch ao)
    {
        auto* cellState = cell.data() + unit;
        const auto c =
            xsimd::fma(sigmoidBatch(af), Batch::load_aligned(cellState), sigmoidBatch(ai) * tanhBatch(ag));
        c.store_aligned(cellState);
        (sigmoidBatch(ao) * tanhBatch(c)).store_aligned(nextHidden.data() + unit);
    };

#if VARO_WIDE_GATE_KERNEL
    if (useWideKernel)
    {
        alignas(16) std::array<float, numColumns> sums;
        gateSumsWide<numColumns, HiddenSize>(parameters.kernel.data(), parameters.bias.data(),
                                             parameters.recurrent[0].data(), hidden.data(), u, sums.data());
        // Eight units at a time while eight remain, the rest four at a time.
        int unit = 0;
        for (; unit + 8 <= HiddenSize; unit += 8)
            finishUnitsWide<HiddenSize>(sums.data() + unit, cell.data() + unit, nextHidden.data() + unit);
        for (; unit < HiddenSize; unit += width)
            finishUnits(unit, Batch::load_aligned(sums.data() + unit),
                        Batch::load_aligned(sums.data() + HiddenSize + unit),
                        Batch::load_aligned(sums.data() + 2 * HiddenSize + unit),
                        Batch::load_aligned(sums.data() + 3 * HiddenSize + unit));
    }
    else
#endif
    {
        const Batch input(u);
        for (int unit = 0; unit < HiddenSize; unit += width)
        {
            const auto* kernel = parameters.kernel.data() + unit;
            const auto* bias = parameters.bias.data() + unit;
            auto ai = xsimd::fma(Batch::load_aligned(kernel), input, Batch::load_aligned(bias));
            auto af = xsimd::fma(Batch::load_aligned(kernel + HiddenSize), input,
                                 Batch::load_aligned(bias + HiddenSize));
            auto ag = xsimd::fma(Batch::load_aligned(kernel + 2 * HiddenSize), input,
                                 Batch::load_aligned(bias + 2 * HiddenSize));
            auto ao = xsimd::fma(Batch::load_aligned(kernel + 3 * HiddenSize), input,
                                 Batch::load_aligned(bias + 3 * HiddenSize));

            for (int previous = 0; previous < HiddenSize; ++previous)
            {
                const Batch h(hidden[static_cast<std::size_t>(previous)]);
                const auto* row = parameters.recurrent[static_cast<std::size_t>(previous)].data() + unit;
                ai = xsimd::fma(Batch::load_aligned(row), h, ai);
                af = xsimd::fma(Batch::load_aligned(row + HiddenSize), h, af);
                ag = xsimd::fma(Batch::load_aligned(row + 2 * HiddenSize), h, ag);
                ao = xsimd::fma(Batch::load_aligned(row + 3 * HiddenSize), h, ao);
            }

            finishUnits(unit, ai, af, ag, ao);
        }
    }

    hidden = nextHidden;

    auto sum = Batch(0.0f);
    for (int unit = 0; unit < HiddenSize; unit += width)
        sum = xsimd::fma(Batch::load_aligned(parameters.dense.data() + unit),
                         Batch::load_aligned(hidden.data() + unit), sum);
    return xsimd::hadd(sum) + parameters.denseBias;
}

template <int HiddenSize> void ResampledRNN<HiddenSize>::computeRestState() noexcept
{
    hidden.fill(0.0f);
    cell.fill(0.0f);
    for (int step = 0; step < 16384; ++step)
    {
        const auto previousHidden = hidden;
        const auto previousCell = cell;
        process(0.0f);
        if (hidden == previousHidden && cell == previousCell)
            break;
    }
    restHidden = hidden;
    restCell = cell;
}

template class ResampledRNN<20>;
