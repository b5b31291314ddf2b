#include "Processor/Speaker/ResampledRNN.h"

#include <nlohmann/json.hpp>
#include <xsimd/xsimd.hpp>

#include <string>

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

template <int HiddenSize> float ResampledRNN<HiddenSize>::process(float u) noexcept
{
    constexpr int width = static_cast<int>(Batch::size);
    alignas(16) std::array<float, HiddenSize> nextHidden;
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

        auto* cellState = cell.data() + unit;
        const auto c =
            xsimd::fma(sigmoidBatch(af), Batch::load_aligned(cellState), sigmoidBatch(ai) * tanhBatch(ag));
        c.store_aligned(cellState);
        (sigmoidBatch(ao) * tanhBatch(c)).store_aligned(nextHidden.data() + unit);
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
