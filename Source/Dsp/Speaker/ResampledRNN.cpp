/*
 * Runs a small recurrent network, an LSTM layer followed by a dense output, that turns one input
 * sample into one output sample. `initialise` reads the weights from a JSON document into a local
 * set, commits them once the whole document has passed, then finds the state the network settles
 * into on silence. Each `process` call forms four gate sums per hidden unit from the input and the
 * previous hidden state, updates `cell` and `hidden`, and weighs the new hidden state into the
 * output. Three kernels do this work: a portable four-float one, and eight- and sixteen-float ones
 * picked at run time. They share the weights and the state but round differently, so their outputs
 * need not match bit for bit.
 */
#include "Dsp/Speaker/ResampledRNN.h"

#include <nlohmann/json.hpp>
#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
using Json = nlohmann::json;
using Batch = xsimd::make_sized_batch_t<float, 4>;
// xsimd yields void when the target has no batch of the requested size, so an unsuitable build
// stops here with a readable message rather than deep inside a template.
static_assert(!std::is_void_v<Batch>, "four-float batches are needed");

// A refusal of the document, with the path of the offending value.
struct DocumentError
{
    // Not derived from `std::exception`, so `initialise` needs a handler of its own for this type.
    std::string message;
};

// Returns a reference into the parsed document, which must outlive it; `path` serves the error
// text alone.
const Json& member(const Json& object, const char* key, const std::string& path)
{
    // Checked ahead of the lookup so that a wrong type is reported as such, not as a missing key.
    if (!object.is_object())
        throw DocumentError{path + " must be an object, but is " + object.type_name()};
    const auto found = object.find(key);
    if (found == object.end())
        throw DocumentError{path + " has no \"" + key + "\""};
    return *found;
}

// The size must match exactly. The callers then index up to that size with `operator[]`, which
// does no bounds check of its own on a const array.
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

    // Tested after the narrowing to float: 1e39 is a finite double but lies beyond the float
    // range, so it is refused here.
    if (!std::isfinite(result))
        throw DocumentError{path + " is not a finite number"};
    return result;
}

// Extends a path by one index: `at("layers[0].weights[1]", 3)` gives `layers[0].weights[1][3]`.
// Nested calls add one index each.
std::string at(const std::string& path, std::size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}
} // namespace

// Everything is read into a local `Parameters` and the members are assigned after the last check,
// so a refused document leaves the model loaded before it untouched. Failures inside the block are
// thrown and become a failed `Result` in the handlers, so the caller sees no exception from the
// parsing.
template <int HiddenSize>
juce::Result ResampledRNN<HiddenSize>::initialise(const void* data, int size, double newModelSampleRate)
{
    if (data == nullptr || size <= 0)
        return juce::Result::fail("Speaker model: the document is empty");

    try
    {
        // The `false` makes the stream refer to the caller's memory instead of copying it; the
        // text read from it is a copy, so `data` is not needed after this statement.
        const auto text =
            juce::MemoryInputStream(data, static_cast<std::size_t>(size), false).readEntireStreamAsString();
        // Malformed JSON throws an exception derived from `std::exception`, which the second
        // handler turns into a failure with the parser's own message.
        const auto document = Json::parse(text.toStdString());

        const auto& layers = member(document, "layers", "the document");
        // Two layers is the minimum; entries after the second are not looked at.
        if (!layers.is_array() || layers.size() < 2)
            throw DocumentError{"\"layers\" must be an array of two layers"};

        const auto& lstm = member(layers[0], "weights", "layers[0]");
        const auto& dense = member(layers[1], "weights", "layers[1]");
        // The key is optional. When present its type is checked, but its text does not select
        // anything: the kernels apply the dense layer as a plain weighted sum plus bias.
        if (const auto activation = layers[1].find("activation");
            layers[1].is_object() && activation != layers[1].end() && !activation->is_string())
            throw DocumentError{std::string("layers[1].activation must be a string, but is ") +
                                activation->type_name()};

        Parameters loaded;
        // Outer counts first, so the fixed indices below exist: kernel, recurrent matrix and bias
        // for the recurrent layer, weights and bias for the dense one.
        array(lstm, 3, "layers[0].weights");
        array(dense, 2, "layers[1].weights");

        const std::string kernelPath = "layers[0].weights[0]";
        // One row, because the network has a single input. Its columns are four blocks of
        // `HiddenSize`, in the order the kernels read them: input gate, forget gate, candidate,
        // output gate. With 20 units, column 45 is the candidate of unit 5.
        const auto& kernelRows = array(lstm[0], 1, kernelPath);
        const auto& kernelRow = array(kernelRows[0], numColumns, at(kernelPath, 0));
        for (std::size_t column = 0; column < numColumns; ++column)
            loaded.kernel[column] = number(kernelRow[column], at(at(kernelPath, 0), column));

        const std::string recurrentPath = "layers[0].weights[1]";
        // A row belongs to one unit of the previous hidden state and a column to one gate sum, so
        // a kernel can scale a whole row by one hidden value and add it to all sums at once.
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
        // One row per hidden unit, each holding a single weight because there is one output.
        const auto& denseRows = array(dense[0], HiddenSize, densePath);
        for (std::size_t row = 0; row < HiddenSize; ++row)
            loaded.dense[row] =
                number(array(denseRows[row], 1, at(densePath, row))[0], at(at(densePath, row), 0));

        const std::string denseBiasPath = "layers[1].weights[1]";
        loaded.denseBias = number(array(dense[1], 1, denseBiasPath)[0], at(denseBiasPath, 0));

        // From here on nothing is refused. The weights must be in place before `computeRestState`,
        // which runs the network with them, and `reset` comes after it so that the new rest state
        // already exists.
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
    // s is at least 1, so the estimate never meets zero or a negative number.
    const auto s = xsimd::fma(v, v, Batch(1.0f));
    const auto r0 = xsimd::rsqrt(s);
    // One step takes r0 to 0.5 r0 (3 - s r0^2), which roughly squares the relative error. For s =
    // 4 the exact value is 0.5; an estimate of 0.49 becomes 0.5 * 0.49 * (3 - 0.9604) = 0.4997.
    return r0 * (Batch(3.0f) - s * r0 * r0) * Batch(0.5f);
}

// The scalar form starts from a true square root, which the refinement leaves unchanged but for
// rounding. It keeps the same formula as the batch form.
inline float unitNorm(float v) noexcept
{
    const auto s = 1.0f + v * v;
    const auto r0 = 1.0f / std::sqrt(s);
    return r0 * (3.0f - s * r0 * r0) * 0.5f;
}

// Where the activations' inputs are clamped. Both polynomials grow as high powers of x, so 1 + p^2
// overflows for large sums (the logistic's from about 3.5e3, the tanh's from about 1e4) and the
// refined square root turns inf * 0 into NaN. At |x| = 10 tanh and the logistic function are within
// 5e-5 of their limits and the approximations are as close, so nothing past it changes the result
// beyond the approximations' own error. A min and a max per value: no branch in the kernels.
constexpr float activationInputLimit = 10.0f;

inline Batch clampActivationInput(Batch x) noexcept
{
    return xsimd::max(xsimd::min(x, Batch(activationInputLimit)), Batch(-activationInputLimit));
}

// The order of the arguments lets a NaN through: both comparisons are false for it, and `std::min`
// and `std::max` then return their first argument.
inline float clampActivationInput(float x) noexcept
{
    return std::max(std::min(x, activationInputLimit), -activationInputLimit);
}

// Uses tanh x = sinh x / sqrt(1 + sinh^2 x), with the odd polynomial p close to sinh x. At x = 1,
// p is 1.17503 and the result 0.76155, against a true value of 0.76159.
inline Batch tanhBatch(Batch x) noexcept
{
    x = clampActivationInput(x);
    const auto x2 = x * x;
    const auto p = x * xsimd::fma(x2, xsimd::fma(x2, Batch(0.009702402f), Batch(0.16532698f)), Batch(1.0f));
    return p * unitNorm(p);
}

// The logistic function equals 0.5 + 0.5 tanh(x / 2), so q approximates sinh(x / 2), which is why
// its first coefficient is 0.5. At x = 2, q is 1.17521 and the result 0.8808.
inline Batch sigmoidBatch(Batch x) noexcept
{
    x = clampActivationInput(x);
    const auto x2 = x * x;
    const auto poly = xsimd::fma(
        x2,
        xsimd::fma(x2, xsimd::fma(x2, Batch(0.0000019080537f), Batch(0.0002551745f)), Batch(0.020850368f)),
        Batch(0.5f));
    const auto q = x * poly;
    return xsimd::fma(Batch(0.5f) * q, unitNorm(q), Batch(0.5f));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Needs a compiler with per-function target attributes and `__builtin_cpu_supports`. Without it
// the wide code is left out and the portable kernel does all the work.
#define VARO_WIDE_GATE_KERNEL 1
#endif

#if VARO_WIDE_GATE_KERNEL
// The target attribute allows these instructions in single functions while the rest of the program
// keeps its baseline. Forced inlining keeps the register values from passing through calls, and it
// requires the calling function to carry a target that includes these features.
#define VARO_WIDE __attribute__((target("avx2,fma"), always_inline)) inline
#define VARO_WIDEST __attribute__((target("avx512f,avx2,fma"), always_inline)) inline

// The wide steps keep the gate sums in registers from the matrix product to the new hidden state.
// Both activations are evaluated through one core: with p = x * poly(x^2) and r0 the processor's
// estimate of 1 / sqrt(s), s = 1 + p^2, one Newton-Raphson step gives
//   p / sqrt(1 + p^2) = 0.5 * p * r0 * k,   k = 3 - s r0^2,
// so tanh = (0.5 p r0) k and the logistic function = (0.25 q r0) k + 0.5. The polynomials are those
// of tanhApprox and sigmoidApprox, evaluated in two halves (c0 + c1 x^2) + x^4 (c2 + c3 x^2) for a
// shorter chain; only the rounding differs. A batch that straddles the candidate gate and a
// logistic gate takes its coefficients lane by lane (the candidate's c3 is 0).
struct WideCoefficients
{
    // Listed from the highest power down. The two sets below are filled by position, so a change
    // of order here must be made there too.
    float c3, c2, c1, c0, offset, scale;
};
constexpr WideCoefficients logisticCoefficients{
    0.0000019080537f, 0.0002551745f, 0.020850368f, 0.5f, 0.5f, 0.25f};
constexpr WideCoefficients tanhCoefficients{0.0f, 0.009702402f, 0.16532698f, 1.0f, 0.0f, 0.5f};

VARO_WIDE __m256 activationWide(__m256 x, __m256 c3, __m256 c2, __m256 c1, __m256 c0, __m256 offset,
                                __m256 scale) noexcept
{
    // These instructions return their second operand when either one is NaN, so a NaN sum leaves
    // the clamp as 10 and does not reach the state. Swapping the operands would let it pass.
    x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(activationInputLimit)),
                      _mm256_set1_ps(-activationInputLimit));
    const auto x2 = _mm256_mul_ps(x, x);
    const auto x4 = _mm256_mul_ps(x2, x2);
    const auto poly = _mm256_fmadd_ps(x4, _mm256_fmadd_ps(x2, c3, c2), _mm256_fmadd_ps(x2, c1, c0));
    const auto p = _mm256_mul_ps(x, poly);
    const auto s = _mm256_fmadd_ps(p, p, _mm256_set1_ps(1.0f));
    // A coarse estimate, good to about 12 bits, which the factor k refines.
    const auto r0 = _mm256_rsqrt_ps(s);
    // The negated multiply-add gives 3 - (s r0) r0 with a single rounding at the end.
    const auto k = _mm256_fnmadd_ps(_mm256_mul_ps(s, r0), r0, _mm256_set1_ps(3.0f));
    return _mm256_fmadd_ps(_mm256_mul_ps(_mm256_mul_ps(p, scale), r0), k, offset);
}

VARO_WIDE __m256 activationWide(__m256 x, const WideCoefficients& c) noexcept
{
    return activationWide(x, _mm256_set1_ps(c.c3), _mm256_set1_ps(c.c2), _mm256_set1_ps(c.c1),
                          _mm256_set1_ps(c.c0), _mm256_set1_ps(c.offset), _mm256_set1_ps(c.scale));
}

VARO_WIDE __m256 tanhWide(__m256 x) noexcept
{
    return activationWide(x, tanhCoefficients);
}

// Same algebra as `activationWide`, but the estimate comes from an instruction with 14 good bits,
// so the last digits can differ between the two widths.
VARO_WIDEST __m512 activationWidest(__m512 x, __m512 c3, __m512 c2, __m512 c1, __m512 c0, __m512 offset,
                                    __m512 scale) noexcept
{
    x = _mm512_max_ps(_mm512_min_ps(x, _mm512_set1_ps(activationInputLimit)),
                      _mm512_set1_ps(-activationInputLimit));
    const auto x2 = _mm512_mul_ps(x, x);
    const auto x4 = _mm512_mul_ps(x2, x2);
    const auto poly = _mm512_fmadd_ps(x4, _mm512_fmadd_ps(x2, c3, c2), _mm512_fmadd_ps(x2, c1, c0));
    const auto p = _mm512_mul_ps(x, poly);
    const auto s = _mm512_fmadd_ps(p, p, _mm512_set1_ps(1.0f));
    const auto r0 = _mm512_rsqrt14_ps(s);
    const auto k = _mm512_fnmadd_ps(_mm512_mul_ps(s, r0), r0, _mm512_set1_ps(3.0f));
    return _mm512_fmadd_ps(_mm512_mul_ps(_mm512_mul_ps(p, scale), r0), k, offset);
}

VARO_WIDEST __m512 activationWidest(__m512 x, const WideCoefficients& c) noexcept
{
    return activationWidest(x, _mm512_set1_ps(c.c3), _mm512_set1_ps(c.c2), _mm512_set1_ps(c.c1),
                            _mm512_set1_ps(c.c0), _mm512_set1_ps(c.offset), _mm512_set1_ps(c.scale));
}

// Per column of the gate sums: which activation it takes.
template <int HiddenSize> struct ColumnCoefficients
{
    static constexpr int columns = 4 * HiddenSize;
    // The alignment covers eight-float loads. A sixteen-float register would want 64 bytes, and
    // the readers use unaligned loads in any case.
    alignas(32) float c3[columns], c2[columns], c1[columns], c0[columns], offset[columns], scale[columns];

    // Each array is initialised explicitly because a constexpr constructor must leave no member
    // uninitialised in C++17; that is what lets the table be built at compile time.
    constexpr ColumnCoefficients()
        : c3()
        , c2()
        , c1()
        , c0()
        , offset()
        , scale()
    {
        for (int column = 0; column < columns; ++column)
        {
            // Block 2 holds the candidates, the one gate sum that takes tanh. With 20 units that
            // is columns 40 to 59.
            const auto& c = column / HiddenSize == 2 ? tanhCoefficients : logisticCoefficients;
            c3[column] = c.c3;
            c2[column] = c.c2;
            c1[column] = c.c1;
            c0[column] = c.c0;
            offset[column] = c.offset;
            scale[column] = c.scale;
        }
    }
};

// The eight activations of the gate-sum batch that starts at column `first`.
template <int HiddenSize> VARO_WIDE __m256 activateBatch(__m256 x, int first) noexcept
{
    static constexpr ColumnCoefficients<HiddenSize> table;
    const auto firstGate = first / HiddenSize;
    const auto lastGate = (first + 7) / HiddenSize;
    // The table is needed where tanh and logistic lanes meet. With 20 units the batch at 56 holds
    // candidates 56 to 59 and output gates 60 to 63, so it is mixed; the batch at 16 spans two
    // gates but both are logistic. Looking at the two ends is enough as long as no batch reaches
    // across a whole gate.
    if (firstGate != lastGate && (firstGate == 2 || lastGate == 2))
        return activationWide(x, _mm256_loadu_ps(table.c3 + first), _mm256_loadu_ps(table.c2 + first),
                              _mm256_loadu_ps(table.c1 + first), _mm256_loadu_ps(table.c0 + first),
                              _mm256_loadu_ps(table.offset + first), _mm256_loadu_ps(table.scale + first));
    return activationWide(x, firstGate == 2 ? tanhCoefficients : logisticCoefficients);
}

// The sixteen activations of the gate-sum batch that starts at column `first`.
template <int HiddenSize> VARO_WIDEST __m512 activateBatchWidest(__m512 x, int first) noexcept
{
    static constexpr ColumnCoefficients<HiddenSize> table;
    const auto firstGate = first / HiddenSize;
    const auto lastGate = (first + 15) / HiddenSize;
    // With 20 units the batches at 32 (columns 32 to 47) and 48 (columns 48 to 63) are mixed;
    // those at 0, 16 and 64 are logistic throughout.
    if (firstGate != lastGate && (firstGate == 2 || lastGate == 2))
        return activationWidest(x, _mm512_loadu_ps(table.c3 + first), _mm512_loadu_ps(table.c2 + first),
                                _mm512_loadu_ps(table.c1 + first), _mm512_loadu_ps(table.c0 + first),
                                _mm512_loadu_ps(table.offset + first), _mm512_loadu_ps(table.scale + first));
    return activationWidest(x, firstGate == 2 ? tanhCoefficients : logisticCoefficients);
}

// Eight consecutive columns starting at `column` (a multiple of four) from the batches of eight.
VARO_WIDE __m256 columnsAt(const __m256* batches, int column) noexcept
{
    const auto batch = column / 8;
    if (column % 8 == 0)
        return batches[batch];
    // Joins the upper half of one batch to the lower half of the next. Column 20 sits in the
    // middle of batch 2 (16 to 23), so the result is 20 to 23 followed by 24 to 27. The next batch
    // is touched in this case alone, so an aligned request for the last batch does not read past
    // the array.
    return _mm256_permute2f128_ps(batches[batch], batches[batch + 1], 0x21);
}

// Four consecutive columns starting at `column` (a multiple of four), in the lower half.
VARO_WIDE __m256 fourColumnsAt(const __m256* batches, int column) noexcept
{
    const auto batch = column / 8;
    if (column % 8 == 0)
        return batches[batch];
    // Copies the upper half down. The upper lanes of the result carry no meaning here or in the
    // aligned case, so callers must use the lower four.
    return _mm256_permute2f128_ps(batches[batch], batches[batch], 0x11);
}

// One network step on eight-float fused multiply-adds: the gate sums (bias + kernel * u + the
// recurrent matrix times the previous hidden state) stay in registers through the activations and
// the new cell and hidden states. Compiled for AVX2 with FMA and only called after the processor
// said it has both; written with intrinsics alone so that nothing compiled for these instructions
// is shared with the rest of the program.
template <int HiddenSize>
VARO_WIDE float stepWide(const float* kernel, const float* bias, const float* recurrent, const float* dense,
                         float denseBias, float* hidden, float* cellState, float u) noexcept
{
    constexpr int columns = 4 * HiddenSize;
    // Gate blocks must start on a multiple of four columns, because `columnsAt` and
    // `fourColumnsAt` can shift by half a register and by nothing finer.
    static_assert(columns % 8 == 0 && HiddenSize % 4 == 0);
    constexpr int batches = columns / 8;
    // With 20 units the 80 gate sums fill ten registers.
    __m256 acc[batches];
    const auto input = _mm256_set1_ps(u);
#pragma GCC unroll 32
    for (int b = 0; b < batches; ++b)
        acc[b] = _mm256_fmadd_ps(_mm256_loadu_ps(kernel + 8 * b), input, _mm256_loadu_ps(bias + 8 * b));

    // All previous hidden values are consumed in this loop. That is what allows the unit loop
    // further down to overwrite `hidden` in place.
    for (int row = 0; row < HiddenSize; ++row)
    {
        const auto h = _mm256_broadcast_ss(hidden + row);
        // Treats the matrix as one block of floats, so its rows must lie back to back without
        // padding.
        const auto* weights = recurrent + row * columns;
#pragma GCC unroll 32
        for (int b = 0; b < batches; ++b)
            acc[b] = _mm256_fmadd_ps(_mm256_loadu_ps(weights + 8 * b), h, acc[b]);
    }

#pragma GCC unroll 32
    for (int b = 0; b < batches; ++b)
        acc[b] = activateBatch<HiddenSize>(acc[b], 8 * b);

    auto out = _mm256_setzero_ps();
#pragma GCC unroll 8
    // Twenty units take two full passes at 0 and 8, then one pass of four at 16.
    for (int unit = 0; unit < HiddenSize; unit += 8)
    {
        if (unit + 8 <= HiddenSize)
        {
            const auto i = columnsAt(acc, unit);
            const auto f = columnsAt(acc, HiddenSize + unit);
            const auto g = columnsAt(acc, 2 * HiddenSize + unit);
            const auto o = columnsAt(acc, 3 * HiddenSize + unit);
            // New cell state: the forget gate times the old one, plus the input gate times the
            // candidate.
            const auto c = _mm256_fmadd_ps(f, _mm256_loadu_ps(cellState + unit), _mm256_mul_ps(i, g));
            _mm256_storeu_ps(cellState + unit, c);
            // The hidden state uses the cell state just computed, not the one from the previous
            // sample.
            const auto h = _mm256_mul_ps(o, tanhWide(c));
            _mm256_storeu_ps(hidden + unit, h);
            out = _mm256_fmadd_ps(_mm256_loadu_ps(dense + unit), h, out);
        }
        else
        {
            // The last four units, in the lower half.
            const auto i = fourColumnsAt(acc, unit);
            const auto f = fourColumnsAt(acc, HiddenSize + unit);
            const auto g = fourColumnsAt(acc, 2 * HiddenSize + unit);
            const auto o = fourColumnsAt(acc, 3 * HiddenSize + unit);
            // The cast leaves the upper four lanes undefined. They go through the arithmetic, but
            // the two stores below write the lower four alone, so the state after the last unit is
            // not disturbed.
            const auto previous = _mm256_castps128_ps256(_mm_loadu_ps(cellState + unit));
            const auto c = _mm256_fmadd_ps(f, previous, _mm256_mul_ps(i, g));
            _mm_storeu_ps(cellState + unit, _mm256_castps256_ps128(c));
            const auto h = _mm256_castps256_ps128(_mm256_mul_ps(o, tanhWide(c)));
            _mm_storeu_ps(hidden + unit, h);
            out = _mm256_add_ps(out, _mm256_castps128_ps256(_mm_mul_ps(_mm_loadu_ps(dense + unit), h)));
        }
    }

    // Folds the lanes pairwise: eight to four, four to two, two to one. The shuffle with 0x55
    // brings lane 1 down to lane 0.
    auto sum = _mm_add_ps(_mm256_castps256_ps128(out), _mm256_extractf128_ps(out, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 0x55));
    return _mm_cvtss_f32(sum) + denseBias;
}

// Sixteen consecutive columns starting at `column` (a multiple of four) from the batches of sixteen.
VARO_WIDEST __m512 columnsAtWidest(const __m512* batches, int column) noexcept
{
    const auto batch = column / 16;
    // The lane-shifting instruction exists for integers, hence the casts, which reinterpret the
    // bits and convert nothing.
    const auto low = _mm512_castps_si512(batches[batch]);
    switch (column % 16)
    {
        case 4:
            // Drops the four lowest lanes and fills up from the next batch: column 20 is lane 4 of
            // batch 1, so the result is columns 20 to 35. As in `columnsAt`, the next batch is
            // read for unaligned columns alone.
            return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(batches[batch + 1]), low, 4));
        case 8:
            return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(batches[batch + 1]), low, 8));
        case 12:
            return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(batches[batch + 1]), low, 12));
        default:
            return batches[batch];
    }
}

// Four consecutive columns starting at `column` (a multiple of four).
VARO_WIDEST __m128 fourColumnsAtWidest(const __m512* batches, int column) noexcept
{
    // Four columns that start on a multiple of four never cross a batch of sixteen, so one
    // register is enough.
    const auto batch = batches[column / 16];
    switch (column % 16)
    {
        case 4:
            return _mm512_extractf32x4_ps(batch, 1);
        case 8:
            return _mm512_extractf32x4_ps(batch, 2);
        case 12:
            return _mm512_extractf32x4_ps(batch, 3);
        default:
            return _mm512_castps512_ps128(batch);
    }
}

// The step of stepWide on sixteen-float registers, for processors with AVX-512F. The recurrent
// sums run in two interleaved halves (even and odd rows) so that the chain of dependent
// multiply-adds is half as long.
template <int HiddenSize>
VARO_WIDEST float stepWidest(const float* kernel, const float* bias, const float* recurrent,
                             const float* dense, float denseBias, float* hidden, float* cellState,
                             float u) noexcept
{
    constexpr int columns = 4 * HiddenSize;
    static_assert(columns % 16 == 0 && HiddenSize % 4 == 0);
    constexpr int batches = columns / 16;
    // `acc` starts from bias plus input and gathers the even rows; `odd` starts from zero and
    // gathers the odd ones, so the bias is counted once.
    __m512 acc[batches], odd[batches];
    const auto input = _mm512_set1_ps(u);
#pragma GCC unroll 16
    for (int b = 0; b < batches; ++b)
    {
        acc[b] = _mm512_fmadd_ps(_mm512_loadu_ps(kernel + 16 * b), input, _mm512_loadu_ps(bias + 16 * b));
        odd[b] = _mm512_setzero_ps();
    }

    int row = 0;
    for (; row + 1 < HiddenSize; row += 2)
    {
        const auto h0 = _mm512_set1_ps(hidden[row]);
        const auto h1 = _mm512_set1_ps(hidden[row + 1]);
        const auto* weights = recurrent + row * columns;
#pragma GCC unroll 16
        for (int b = 0; b < batches; ++b)
        {
            acc[b] = _mm512_fmadd_ps(_mm512_loadu_ps(weights + 16 * b), h0, acc[b]);
            // `weights + columns` is the row after the one used for `acc`.
            odd[b] = _mm512_fmadd_ps(_mm512_loadu_ps(weights + columns + 16 * b), h1, odd[b]);
        }
    }
    for (; row < HiddenSize; ++row)
    {
        const auto h = _mm512_set1_ps(hidden[row]);
#pragma GCC unroll 16
        for (int b = 0; b < batches; ++b)
            acc[b] = _mm512_fmadd_ps(_mm512_loadu_ps(recurrent + row * columns + 16 * b), h, acc[b]);
    }

#pragma GCC unroll 16
    // The two halves must be joined before the activation, which is not linear: activating them
    // apart and adding would give another result.
    for (int b = 0; b < batches; ++b)
        acc[b] = activateBatchWidest<HiddenSize>(_mm512_add_ps(acc[b], odd[b]), 16 * b);

    auto out = _mm512_setzero_ps();
    int unit = 0;
#pragma GCC unroll 8
    // With 20 units this runs once, for units 0 to 15, and the loop of four finishes units 16 to
    // 19.
    for (; unit + 16 <= HiddenSize; unit += 16)
    {
        const auto i = columnsAtWidest(acc, unit);
        const auto f = columnsAtWidest(acc, HiddenSize + unit);
        const auto g = columnsAtWidest(acc, 2 * HiddenSize + unit);
        const auto o = columnsAtWidest(acc, 3 * HiddenSize + unit);
        const auto c = _mm512_fmadd_ps(f, _mm512_loadu_ps(cellState + unit), _mm512_mul_ps(i, g));
        _mm512_storeu_ps(cellState + unit, c);
        const auto h = _mm512_mul_ps(o, activationWidest(c, tanhCoefficients));
        _mm512_storeu_ps(hidden + unit, h);
        out = _mm512_fmadd_ps(_mm512_loadu_ps(dense + unit), h, out);
    }
    // The last units collect in a four-float sum of their own, which joins the others once those
    // are folded down to four lanes.
    auto tail = _mm_setzero_ps();
#pragma GCC unroll 8
    for (; unit < HiddenSize; unit += 4)
    {
        // The last units, four at a time, in the lower half of an eight-float register.
        const auto i = fourColumnsAtWidest(acc, unit);
        const auto f = fourColumnsAtWidest(acc, HiddenSize + unit);
        const auto g = fourColumnsAtWidest(acc, 2 * HiddenSize + unit);
        const auto o = fourColumnsAtWidest(acc, 3 * HiddenSize + unit);
        const auto c = _mm_fmadd_ps(f, _mm_loadu_ps(cellState + unit), _mm_mul_ps(i, g));
        _mm_storeu_ps(cellState + unit, c);
        // Widened just to reuse `tanhWide`; the undefined upper lanes are discarded by the cast
        // back.
        const auto t = _mm256_castps256_ps128(tanhWide(_mm256_castps128_ps256(c)));
        const auto h = _mm_mul_ps(o, t);
        _mm_storeu_ps(hidden + unit, h);
        tail = _mm_fmadd_ps(_mm_loadu_ps(dense + unit), h, tail);
    }

    // Extracts the upper half as doubles because that form belongs to AVX-512F, while the float
    // form of the same extraction needs a further extension.
    const auto halves = _mm256_add_ps(_mm512_castps512_ps256(out),
                                      _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(out), 1)));
    auto sum = _mm_add_ps(_mm_add_ps(_mm256_castps256_ps128(halves), _mm256_extractf128_ps(halves, 1)), tail);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 0x55));
    return _mm_cvtss_f32(sum) + denseBias;
}

// The sample loop sits inside the function that carries the target, so the step can be inlined
// into it and the choice of kernel is made once per block. Each input is read before its output is
// written, so both pointers may name the same buffer.
template <int HiddenSize>
__attribute__((target("avx512f,avx2,fma"))) void
processWidest(const float* kernel, const float* bias, const float* recurrent, const float* dense,
              float denseBias, float* hidden, float* cellState, const float* input, float* output,
              int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
        output[n] =
            stepWidest<HiddenSize>(kernel, bias, recurrent, dense, denseBias, hidden, cellState, input[n]);
}

template <int HiddenSize>
__attribute__((target("avx2,fma"))) void
processWide(const float* kernel, const float* bias, const float* recurrent, const float* dense,
            float denseBias, float* hidden, float* cellState, const float* input, float* output,
            int numSamples) noexcept
{
    for (int n = 0; n < numSamples; ++n)
        output[n] =
            stepWide<HiddenSize>(kernel, bias, recurrent, dense, denseBias, hidden, cellState, input[n]);
}

#undef VARO_WIDE
#undef VARO_WIDEST
#endif
} // namespace

template <int HiddenSize> float ResampledRNN<HiddenSize>::tanhApprox(float x) noexcept
{
    x = clampActivationInput(x);
    const auto x2 = x * x;
    const auto p = x * (1.0f + x2 * (0.16532698f + x2 * 0.009702402f));
    return p * unitNorm(p);
}

// Scalar counterpart of `sigmoidBatch`. At 0, q is 0 and the result exactly 0.5; at the clamp of
// 10 it ends near 0.99995.
template <int HiddenSize> float ResampledRNN<HiddenSize>::sigmoidApprox(float x) noexcept
{
    x = clampActivationInput(x);
    const auto x2 = x * x;
    const auto q = x * (0.5f + x2 * (0.020850368f + x2 * (0.0002551745f + x2 * 0.0000019080537f)));
    return 0.5f + 0.5f * q * unitNorm(q);
}

template <int HiddenSize> bool ResampledRNN<HiddenSize>::wideKernelAvailable() noexcept
{
#if VARO_WIDE_GATE_KERNEL
    // The processor is asked on the first call and the answer is kept.
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

template <int HiddenSize> bool ResampledRNN<HiddenSize>::widestKernelAvailable() noexcept
{
#if VARO_WIDE_GATE_KERNEL
    // AVX-512F alone is not enough: the sixteen-float kernel finishes its last units with the AVX2
    // and FMA code.
    static const bool available = wideKernelAvailable() && __builtin_cpu_supports("avx512f");
    return available;
#else
    return false;
#endif
}

template <int HiddenSize> float ResampledRNN<HiddenSize>::process(float u) noexcept
{
    constexpr int width = static_cast<int>(Batch::size);
    // The new hidden state is gathered apart because every group of four units reads the whole
    // previous one. Writing into `hidden` directly would feed the results of units 0 to 3 into the
    // sums of units 4 to 7. The alignment is what `store_aligned` requires.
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
    // The block overload does this sample and updates the state itself. It calls back into this
    // function only when `useWideKernel` is false, so both must test the same flag or they would
    // call each other without end.
    if (useWideKernel)
    {
        auto y = 0.0f;
        process(&u, &y, 1);
        return y;
    }
    else
#endif
    {
        const Batch input(u);
        // Four units at a time, with the matching column of each of the four gate blocks. The
        // aligned loads need `HiddenSize` to be a multiple of four.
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

    // Done after all units have read the old values and before the dense sum, which works on the
    // new ones.
    hidden = nextHidden;

    auto sum = Batch(0.0f);
    for (int unit = 0; unit < HiddenSize; unit += width)
        sum = xsimd::fma(Batch::load_aligned(parameters.dense.data() + unit),
                         Batch::load_aligned(hidden.data() + unit), sum);
    return xsimd::hadd(sum) + parameters.denseBias;
}

// Tries the widest kernel first, then the eight-float one, then the portable loop. The state
// carries over from one call to the next, so a signal may be cut into blocks of any length; zero
// samples leave it unchanged.
template <int HiddenSize>
void ResampledRNN<HiddenSize>::process(const float* input, float* output, int numSamples) noexcept
{
#if VARO_WIDE_GATE_KERNEL
    if (useWideKernel && useWidestKernel && widestKernelAvailable())
    {
        processWidest<HiddenSize>(parameters.kernel.data(), parameters.bias.data(),
                                  parameters.recurrent[0].data(), parameters.dense.data(),
                                  parameters.denseBias, hidden.data(), cell.data(), input, output,
                                  numSamples);
        return;
    }
    // The processor is not asked again at this point, so the flag may be set only where
    // `wideKernelAvailable` returns true.
    if (useWideKernel)
    {
        processWide<HiddenSize>(parameters.kernel.data(), parameters.bias.data(),
                                parameters.recurrent[0].data(), parameters.dense.data(), parameters.denseBias,
                                hidden.data(), cell.data(), input, output, numSamples);
        return;
    }
#endif
    for (int n = 0; n < numSamples; ++n)
        output[n] = process(input[n]);
}

// Feeds zeros from a cleared state until a step changes nothing, and stores the result as the rest
// state. It overwrites the running state and uses whichever kernel is selected at the time, whose
// rounding decides the exact values.
template <int HiddenSize> void ResampledRNN<HiddenSize>::computeRestState() noexcept
{
    hidden.fill(0.0f);
    cell.fill(0.0f);
    // An upper bound for networks that never repeat a state exactly, such as one that keeps
    // alternating in the last digit. The state reached by then is taken as it is.
    for (int step = 0; step < 16384; ++step)
    {
        const auto previousHidden = hidden;
        const auto previousCell = cell;
        process(0.0f);
        // Both must be unchanged. The tanh is flat beyond the clamp, so with a cell value above 10
        // `hidden` can stand still while `cell` is still moving.
        if (hidden == previousHidden && cell == previousCell)
            break;
    }
    restHidden = hidden;
    restCell = cell;
}

// The member definitions are in this source file, so a size used elsewhere needs its own
// instantiation here or it will not link. At 20 units there are 80 gate sums: ten batches of
// eight, or five of sixteen.
template class ResampledRNN<20>;
