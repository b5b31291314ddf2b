/*
 * Checks a 20-unit recurrent speaker network first by itself, then inside the engine and the stage
 * that drive it. Weights come either straight from a random generator or through a JSON document
 * that the loader turns into parameters. The helpers set the kernel switches and the weights,
 * reset the network and only then step it, because its states carry over from one step to the
 * next. The packed kernels are compared with a scalar reference and with double-precision tanh and
 * logistic values. The later tests cover refused documents, extreme drive, the mapping from host
 * parameters to engine controls, and the mix law.
 */
#include "Dsp/Speaker/ResampledRNN.h"
#include "Dsp/Speaker/VAROEngineLocal.h"
#include "Dsp/Speaker/VAROModelData.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "Dsp/SpeakerTestsSupport.h"
#include "Plugin/StageBindings.h"
#include "State/ParamIds.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace SpeakerNetworkTestsFile
{
namespace
{
using Network = ResampledRNN<20>;
using Json = nlohmann::json;

// Draws every weight from the caller's generator in a fixed order, so a given seed gives the same
// network on each run. Reordering the loops would change the weights and also the input that the
// caller draws afterwards from the same generator.
Network::Parameters randomParameters(std::mt19937& rng, float scale)
{
    std::uniform_real_distribution<float> uni(-scale, scale);
    Network::Parameters p;
    for (auto& v : p.kernel)
        v = uni(rng);
    // The recurrent weights get half the range of the others, so at scale 3 they stay within 1.5
    // while the kernel reaches 3.
    for (auto& row : p.recurrent)
        for (auto& v : row)
            v = uni(rng) * 0.5f;
    for (auto& v : p.bias)
        v = uni(rng);
    for (auto& v : p.dense)
        v = uni(rng);
    p.denseBias = uni(rng);
    return p;
}

// A well-formed document with distinct values, as the fit tool writes them.
Json validDocument()
{
    // The kernel is an array holding one row of 80 values, because the network has a single input.
    // The outer array must stay, since the loader refuses any other number of rows.
    Json kernel = Json::array({Json::array()});
    Json recurrent = Json::array();
    Json bias = Json::array();
    for (int c = 0; c < 80; ++c)
    {
        kernel[0].push_back(0.001 * c);
        bias.push_back(-0.002 * c);
    }
    for (int k = 0; k < 20; ++k)
    {
        // Row k holds the weights from unit k to all 80 gate columns. Each value encodes its own
        // position: row 3, column 45 is 0.0001 * 285 = 0.0285, so a transposed or shifted read
        // gives a different number.
        Json row = Json::array();
        for (int c = 0; c < 80; ++c)
            row.push_back(0.0001 * (k * 80 + c));
        recurrent.push_back(row);
    }
    // Twenty rows of one value each, from 0 to 0.19, because the single output has one weight per
    // unit.
    Json dense = Json::array();
    for (int j = 0; j < 20; ++j)
        dense.push_back(Json::array({0.01 * j}));

    // The loader finds the arrays by position: kernel, recurrent and bias in the first layer, then
    // dense weights and dense bias in the second. The refusal tests count on these indices in the
    // paths they expect.
    return {{"in_shape", {nullptr, 8192, 1}},
            {"layers",
             {{{"type", "lstm"},
               {"activation", "tanh"},
               {"shape", {nullptr, 8192, 20}},
               {"weights", {kernel, recurrent, bias}}},
              {{"type", "dense"},
               {"activation", ""},
               {"shape", {nullptr, 8192, 1}},
               {"weights", {dense, Json::array({0.25})}}}}}};
}

juce::Result load(Network& network, const std::string& text)
{
    return network.initialise(text.data(), static_cast<int>(text.size()), 96000.0);
}
} // namespace

namespace
{
// The order matters: the enumerator's value indexes the name table of the scalar comparison and is
// printed as the kernel number in failure messages.
enum class Kernel
{
    fourFloat,
    eightFloat,
    sixteenFloat
};

// Runs one packed path against the scalar reference written out in the test support, on random
// weights (large enough to reach the saturated ends of the activations) and random input, one step
// at a time and in blocks.
void expectPackedStepEqualsTheScalarReference(Kernel kernel)
{
    const char* const names[] = {"", ", eight-float kernel", ", sixteen-float kernel"};
    const auto* name = names[static_cast<int>(kernel)];
    std::mt19937 rng(kernel == Kernel::fourFloat ? 7u : kernel == Kernel::eightFloat ? 11u : 19u);
    for (const auto scale : {0.3f, 1.0f, 3.0f})
    {
        Network network;
        // Both switches are on for the sixteen-float kernel, only the first for the eight-float
        // one and neither for the four-float one.
        network.useWideKernel = kernel != Kernel::fourFloat;
        network.useWidestKernel = kernel == Kernel::sixteenFloat;
        VARO::Test::ScalarReferenceNetwork reference;
        network.parameters = reference.p = randomParameters(rng, scale);
        network.reset();

        std::uniform_real_distribution<float> input(-4.0f, 4.0f);
        // Network and reference keep their own states through all 5000 steps, so a small error in
        // one step feeds into the following ones instead of being forgotten. The tolerance is
        // absolute near zero and relative for large outputs: an expected 3 allows 2e-4 * 4 = 8e-4.
        for (int n = 0; n < 5000; ++n)
        {
            const auto u = input(rng);
            const auto expected = reference.process(u);
            const auto actual = network.process(u);
            ASSERT_NEAR(actual, expected, 2.0e-4f * (1.0f + std::abs(expected)))
                << "scale " << scale << ", step " << n << name;
        }
        // The output is only a weighted sum of the hidden units, in which errors could cancel, so
        // each unit is compared as well.
        for (int j = 0; j < 20; ++j)
            EXPECT_NEAR(network.hidden[static_cast<std::size_t>(j)], reference.h[static_cast<std::size_t>(j)],
                        1.0e-4f);

        // The block carries on from the states the single steps left, without a reset, so it also
        // shows that both ways of processing share the same state.
        std::vector<float> block(300);
        for (auto& u : block)
            u = input(rng);
        // The reference has to run first, because the network then writes its output over the
        // input in the same buffer.
        std::vector<float> expected;
        for (const auto u : block)
            expected.push_back(reference.process(u));
        network.process(block.data(), block.data(), static_cast<int>(block.size()));
        for (std::size_t n = 0; n < block.size(); ++n)
            ASSERT_NEAR(block[n], expected[n], 2.0e-4f * (1.0f + std::abs(expected[n])))
                << "scale " << scale << ", block step " << n << name;
    }
}
} // namespace

// The four-float batches every x86-64 processor runs.
TEST(SpeakerNetwork, PackedStepEqualsTheScalarReference)
{
    expectPackedStepEqualsTheScalarReference(Kernel::fourFloat);
}

// The eight-float kernel, where the processor has one.
TEST(SpeakerNetwork, WidePackedStepEqualsTheScalarReference)
{
    if (!Network::wideKernelAvailable())
        GTEST_SKIP() << "this processor lacks AVX2 or FMA, so the eight-float kernel is never used";
    expectPackedStepEqualsTheScalarReference(Kernel::eightFloat);
}

// The sixteen-float kernel, where the processor has one.
TEST(SpeakerNetwork, WidestPackedStepEqualsTheScalarReference)
{
    if (!Network::widestKernelAvailable())
        GTEST_SKIP() << "this processor lacks AVX-512F, so the sixteen-float kernel is never used";
    expectPackedStepEqualsTheScalarReference(Kernel::sixteenFloat);
}

TEST(SpeakerNetwork, ActivationsStayCloseToTanhAndLogisticAndBounded)
{
    // The step of 0.01 is not exact in float, so x drifts slightly over the sweep. That does no
    // harm, since the approximation and the true function are given the same x.
    for (float x = -30.0f; x <= 30.0f; x += 0.01f)
    {
        const auto t = Network::tanhApprox(x);
        const auto s = Network::sigmoidApprox(x);
        ASSERT_LE(std::abs(t), 1.0f);
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        ASSERT_NEAR(t, std::tanh(x), 2.0e-3f) << x;
        ASSERT_NEAR(s, 1.0f / (1.0f + std::exp(-x)), 2.0e-3f) << x;
    }
}

namespace
{
double logistic(double x)
{
    // Holds at the infinities too: for minus infinity the exponential is infinite and the result
    // 0, for plus infinity it is 0 and the result 1.
    return 1.0 / (1.0 + std::exp(-x));
}

// Gate sums far past where the activations' polynomials overflow (about 3.5e3 for the logistic's),
// up to the largest floats and infinity.
std::vector<float> extremeInputs()
{
    std::vector<float> inputs;
    for (const auto magnitude :
         {1.0e3f, 3.0e3f, 3.6e3f, 4.0e3f, 1.0e4f, 1.0e5f, 1.0e6f, 1.0e10f, 1.0e20f, 1.0e30f,
          std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()})
    {
        // Both signs are needed, because the logistic function saturates at 0 on one side and at 1
        // on the other.
        inputs.push_back(magnitude);
        inputs.push_back(-magnitude);
    }
    return inputs;
}

// One step of a network whose every gate sum is the input times its column's weight (no recurrence,
// no bias) from zero states, in whichever kernel the switches pick, against tanh and the logistic
// function in double precision. The weights differ per column, so every batch holds different
// sums, and batches that straddle two gates are covered.
void expectExtremeGateSumsStayCloseToTheTrueFunctions(Kernel kernel)
{
    constexpr int units = Network::numUnits;
    for (const auto u : extremeInputs())
    {
        // A new network for each input keeps the previous states at zero, which the closed-form
        // expectation below depends on.
        Network network;
        network.useWideKernel = kernel != Kernel::fourFloat;
        network.useWidestKernel = kernel == Kernel::sixteenFloat;
        // The magnitudes cycle through 0.5 to 1.5 and every third column is negative: column 0
        // gets -0.5, column 1 gets 0.75 and column 3 gets -1.25. No weight is zero, because zero
        // times an infinite input would be NaN instead of a saturated sum.
        for (int column = 0; column < Network::numColumns; ++column)
            network.parameters.kernel[static_cast<std::size_t>(column)] =
                (column % 3 == 0 ? -1.0f : 1.0f) * (0.5f + 0.25f * static_cast<float>(column % 5));
        // With equal weights of 1/20 the output is the mean of the hidden units, so it can be held
        // to the same tolerance as a single unit.
        for (auto& weight : network.parameters.dense)
            weight = 1.0f / units;
        network.reset();

        const auto y = network.process(u);
        ASSERT_TRUE(std::isfinite(y)) << "input " << u << ", kernel " << static_cast<int>(kernel);
        auto expectedY = 0.0;
        for (int j = 0; j < units; ++j)
        {
            const auto sum = [&](int gate)
            {
                // Taken in double, so the largest float times 1.5 remains finite here although it
                // is beyond the float range. Both cases saturate to the same value.
                return static_cast<double>(u) *
                       network.parameters.kernel[static_cast<std::size_t>(gate * units + j)];
            };
            // Gate 1 is left out because it scales the previous cell state, which is zero on the
            // first step. For unit 1 and an input of 1000, gates 0, 2 and 3 all sum to 750, so the
            // cell is 1 and the hidden value tanh(1), about 0.762.
            const auto cell = logistic(sum(0)) * std::tanh(sum(2));
            const auto hidden = logistic(sum(3)) * std::tanh(cell);
            expectedY += hidden / units;
            EXPECT_NEAR(network.cell[static_cast<std::size_t>(j)], cell, 2.0e-3)
                << "input " << u << ", unit " << j << ", kernel " << static_cast<int>(kernel);
            EXPECT_NEAR(network.hidden[static_cast<std::size_t>(j)], hidden, 2.0e-3)
                << "input " << u << ", unit " << j << ", kernel " << static_cast<int>(kernel);
        }
        EXPECT_NEAR(y, expectedY, 2.0e-3) << "input " << u << ", kernel " << static_cast<int>(kernel);
    }
}
} // namespace

// The scalar activations stay within their tolerance of tanh and the logistic function for any
// input, however large.
TEST(SpeakerNetwork, ActivationsSaturateForExtremeInputs)
{
    for (const auto x : extremeInputs())
    {
        EXPECT_NEAR(Network::tanhApprox(x), std::tanh(static_cast<double>(x)), 2.0e-3) << x;
        EXPECT_NEAR(Network::sigmoidApprox(x), logistic(static_cast<double>(x)), 2.0e-3) << x;
    }
}

// The packed kernels likewise: every gate of every kernel the processor has.
TEST(SpeakerNetwork, KernelsSaturateForExtremeGateSums)
{
    expectExtremeGateSumsStayCloseToTheTrueFunctions(Kernel::fourFloat);
    // A plain condition instead of a skip, so the four-float result still counts on processors
    // without the wider kernels.
    if (Network::wideKernelAvailable())
        expectExtremeGateSumsStayCloseToTheTrueFunctions(Kernel::eightFloat);
    if (Network::widestKernelAvailable())
        expectExtremeGateSumsStayCloseToTheTrueFunctions(Kernel::sixteenFloat);
}

// A document whose values are all finite but one bias is huge (4000: the gate sum alone is past
// where the polynomials overflow) loads, and the network runs finite on it in every kernel.
TEST(SpeakerNetwork, AHugeBiasKeepsTheNetworkFinite)
{
    auto document = validDocument();
    // The first entry pushes gate 0 of unit 0 far up, the second pushes the candidate gate of unit
    // 1 far down, so a logistic and a tanh activation are both driven past their range, with
    // opposite signs.
    document["layers"][0]["weights"][2][0] = 4000.0;
    document["layers"][0]["weights"][2][Network::numUnits * Network::candidateGate + 1] = -4000.0;
    for (const auto kernel : {Kernel::fourFloat, Kernel::eightFloat, Kernel::sixteenFloat})
    {
        if ((kernel == Kernel::eightFloat && !Network::wideKernelAvailable()) ||
            (kernel == Kernel::sixteenFloat && !Network::widestKernelAvailable()))
            continue;
        Network network;
        network.useWideKernel = kernel != Kernel::fourFloat;
        network.useWidestKernel = kernel == Kernel::sixteenFloat;
        ASSERT_TRUE(load(network, document.dump()).wasOk());
        network.reset();
        for (int n = 0; n < 2000; ++n)
        {
            const auto y = network.process(std::sin(0.01f * static_cast<float>(n)));
            ASSERT_TRUE(std::isfinite(y)) << "step " << n << ", kernel " << static_cast<int>(kernel);
        }
        // The cell states need their own check: tanh turns an infinite cell into 1, so the output
        // alone could look finite.
        for (const auto c : network.cell)
            EXPECT_TRUE(std::isfinite(c));
    }
}

// The shipped networks driven as hard as anything can: the engine at the highest drive either mode
// reaches, fed full-scale square waves at the stage guard's limit (the stage itself clips its input
// to +-1 before the engines, so this is beyond what the plug-in can give them), and the bare
// networks fed +-1e4. Every output stays finite and the engine never has to drop a block.
TEST(SpeakerNetwork, ShippedNetworksDrivenAsHardAsPossibleStayFinite)
{
    struct Case
    {
        const char* data;
        int size;
        VAROProcessor::ModeTable table;
        const char* name;
    };
    const Case cases[] = {{VAROModelData::temp_binary_data_0, VAROModelData::temp_binary_data_0Size,
                           VAROProcessor::intenseTable, "Intense"},
                          {VAROModelData::temp_binary_data_1, VAROModelData::temp_binary_data_1Size,
                           VAROProcessor::normalTable, "Normal"}};
    for (const auto& c : cases)
    {
        VAROEngineLocal engine;
        ASSERT_TRUE(engine.network.initialise(c.data, c.size, 96000.0).wasOk());
        engine.network.computeRestState();
        // Taking the larger of the two ends gives the highest drive as long as the drive only
        // rises or only falls with the amount. By the table in AmountSetsDriveMixAndMakeUp that is
        // 3.1 dB for Normal and -7.2 dB for Intense.
        engine.driveDb = std::max(c.table.driveDb(0.0f), c.table.driveDb(150.0f));
        engine.mix = 1.0f;
        engine.prepare(96000.0, 480);
        engine.jumpToControls();

        std::vector<float> block(480);
        auto anyNonZero = false;
        for (int b = 0; b < 20; ++b)
        {
            // A square wave that flips every 37 samples. The position counts on across blocks and
            // 480 is no multiple of 37, so the edges fall at different places in successive
            // blocks.
            for (int n = 0; n < 480; ++n)
                block[static_cast<std::size_t>(n)] = ((b * 480 + n) / 37) % 2 == 0 ? 1000.0f : -1000.0f;
            engine.process(block.data(), 480);
            ASSERT_TRUE(engine.stateIsFinite()) << c.name << ", block " << b;
            for (const auto y : block)
            {
                ASSERT_TRUE(std::isfinite(y)) << c.name << ", block " << b;
                anyNonZero = anyNonZero || y != 0.0f;
            }
        }
        // A silent engine would pass every finite check, so at least one sample has to be
        // non-zero.
        EXPECT_TRUE(anyNonZero) << c.name;

        // The same loaded weights, now stepped directly without the engine's gain and mix. The
        // reset drops the states left by the blocks above.
        auto& network = engine.network;
        network.reset();
        for (int n = 0; n < 4000; ++n)
        {
            const auto y = network.process((n / 53) % 2 == 0 ? 1.0e4f : -1.0e4f);
            ASSERT_TRUE(std::isfinite(y)) << c.name << ", step " << n;
        }
    }
}

TEST(SpeakerNetwork, LoadsTheGateOrderOfTheDocument)
{
    Network network;
    const auto document = validDocument();
    ASSERT_TRUE(load(network, document.dump(4)).wasOk());

    for (int c = 0; c < 80; ++c)
    {
        EXPECT_FLOAT_EQ(network.parameters.kernel[static_cast<std::size_t>(c)],
                        0.001f * static_cast<float>(c));
        EXPECT_FLOAT_EQ(network.parameters.bias[static_cast<std::size_t>(c)],
                        -0.002f * static_cast<float>(c));
    }
    EXPECT_FLOAT_EQ(network.parameters.recurrent[3][45], static_cast<float>(0.0001 * (3 * 80 + 45)));
    EXPECT_FLOAT_EQ(network.parameters.dense[19], 0.19f);
    EXPECT_FLOAT_EQ(network.parameters.denseBias, 0.25f);
    EXPECT_EQ(network.modelSampleRate, 96000.0);

    // Keys the shape is not read from may say anything; booleans are numbers; a zero byte ends
    // the text.
    auto loose = document;
    loose["layers"][0]["type"] = "gru";
    loose["in_shape"] = "whatever";
    loose["layers"][1]["weights"][1][0] = true;
    // The zero byte is added with push_back because appending a string literal would stop at it.
    // The size passed to the loader covers the garbage too, so the loader itself has to stop at
    // the zero.
    auto text = loose.dump();
    text.push_back('\0');
    text += "trailing garbage";
    ASSERT_TRUE(load(network, text).wasOk());
    EXPECT_FLOAT_EQ(network.parameters.denseBias, 1.0f);
}

TEST(SpeakerNetwork, EmbeddedDocumentsLoad)
{
    for (const auto [data, size] :
         {std::pair{VAROModelData::temp_binary_data_0, VAROModelData::temp_binary_data_0Size},
          std::pair{VAROModelData::temp_binary_data_1, VAROModelData::temp_binary_data_1Size}})
    {
        Network network;
        const auto result = network.initialise(data, size, 96000.0);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        // Parsed again independently, so the expected bias follows the embedded document and need
        // not be updated when the model changes.
        const auto document = Json::parse(std::string(data, static_cast<std::size_t>(size)));
        EXPECT_FLOAT_EQ(network.parameters.denseBias, document["layers"][1]["weights"][1][0].get<float>());
    }
}

// Every refusal names the fault, leaves the parameters as they were and throws nothing.
TEST(SpeakerNetwork, MalformedDocumentsAreRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> text;
        const char* reason;
    };
    // Wraps an edit in a function that builds a new valid document, applies the edit and returns
    // the text. Each case therefore holds just its own fault, and no edit leaks into the next
    // case.
    const auto edited = [](std::function<void(Json&)> edit)
    {
        return [edit]
        {
            auto document = validDocument();
            edit(document);
            return document.dump();
        };
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }, "empty"},
        {"not JSON", [] { return std::string("{\"layers\": [1, 2"); }, "parse error"},
        {"not an object", [] { return std::string("[1, 2, 3]"); }, "must be an object"},
        {"no layers", edited([](Json& d) { d.erase("layers"); }), "has no \"layers\""},
        {"one layer", edited([](Json& d) { d["layers"].erase(1); }), "two layers"},
        {"layer not an object", edited([](Json& d) { d["layers"][0] = 5; }), "layers[0] must be an object"},
        {"no weights", edited([](Json& d) { d["layers"][1].erase("weights"); }),
         "layers[1] has no \"weights\""},
        {"two LSTM weight arrays", edited([](Json& d) { d["layers"][0]["weights"].erase(2); }),
         "layers[0].weights must hold 3"},
        {"short kernel row", edited([](Json& d) { d["layers"][0]["weights"][0][0].erase(79); }),
         "layers[0].weights[0][0] must hold 80"},
        {"two kernel rows",
         edited([](Json& d) { d["layers"][0]["weights"][0].push_back(d["layers"][0]["weights"][0][0]); }),
         "layers[0].weights[0] must hold 1"},
        {"long recurrent row", edited([](Json& d) { d["layers"][0]["weights"][1][7].push_back(0.5); }),
         "layers[0].weights[1][7] must hold 80"},
        {"19 recurrent rows", edited([](Json& d) { d["layers"][0]["weights"][1].erase(19); }),
         "layers[0].weights[1] must hold 20"},
        {"short bias", edited([](Json& d) { d["layers"][0]["weights"][2].erase(0); }),
         "layers[0].weights[2] must hold 80"},
        {"dense row of two", edited([](Json& d) { d["layers"][1]["weights"][0][4].push_back(1.0); }),
         "layers[1].weights[0][4] must hold 1"},
        {"empty dense bias", edited([](Json& d) { d["layers"][1]["weights"][1] = Json::array(); }),
         "layers[1].weights[1] must hold 1"},
        {"string weight", edited([](Json& d) { d["layers"][0]["weights"][1][2][3] = "0.5"; }),
         "layers[0].weights[1][2][3] must be a number, but is string"},
        {"null weight", edited([](Json& d) { d["layers"][0]["weights"][2][9] = nullptr; }),
         "layers[0].weights[2][9] must be a number, but is null"},
        {"object weight", edited([](Json& d) { d["layers"][1]["weights"][0][0][0] = Json::object(); }),
         "must be a number, but is object"},
        {"overflowing weight",
         []
         {
             // 0.25 occurs only once in the text, as the dense bias. 1e60 is valid JSON and fits a
             // double, but lies beyond the float range, so the refusal has to come from the
             // conversion to float.
             auto t = validDocument().dump();
             return t.replace(t.find("0.25"), 4, "1e60");
         },
         "not a finite number"},
        {"NaN literal",
         []
         {
             // Written into the text because the JSON library would write a NaN value as null,
             // which is a different refusal.
             auto t = validDocument().dump();
             return t.replace(t.find("0.25"), 4, "NaN");
         },
         "parse error"},
        {"dense activation not a string", edited([](Json& d) { d["layers"][1]["activation"] = 1; }),
         "activation must be a string, but is number"},
    };

    for (const auto& c : cases)
    {
        Network network;
        // A marker that no document contains, so any write to the bias before the refusal shows.
        network.parameters.denseBias = 42.0f;
        juce::Result result = juce::Result::ok();
        EXPECT_NO_THROW(result = load(network, c.text())) << c.name;
        EXPECT_TRUE(result.failed()) << c.name;
        EXPECT_TRUE(result.getErrorMessage().startsWith("Speaker model: ")) << c.name;
        EXPECT_TRUE(result.getErrorMessage().contains(c.reason))
            << c.name << ": " << result.getErrorMessage();
        EXPECT_EQ(network.parameters.denseBias, 42.0f) << c.name;
    }
}

// Drive, mix and make-up as the stage gives them to its engines for the amount and mode set on the
// host parameters.
TEST(SpeakerNetwork, AmountSetsDriveMixAndMakeUp)
{
    struct Case
    {
        float amount;
        bool intense;
        float driveDb;
        float mix;
        float makeupDb;
    };
    // Drive and mix are linear in the amount: Normal drive rises by 15.5 dB over 150, so 100 gives
    // -12.4 + 10.33 = -2.07 dB. Make-up stays at 0 dB up to 100 and then adds 0.01 dB per unit,
    // which gives 0.25 dB at 125.
    const Case cases[] = {
        {0.0f, false, -12.4f, 0.31f, 0.0f},
        {100.0f, false, -2.0666667f, 0.7966667f, 0.0f},
        {125.0f, false, 0.5166667f, 0.9183333f, 0.25f},
        {150.0f, false, 3.1f, 1.04f, 0.5f},
        {0.0f, true, -15.5f, 0.22f, 0.0f},
        {100.0f, true, -9.9666667f, 0.64f, 0.0f},
        {125.0f, true, -8.5833333f, 0.745f, 0.25f},
        {150.0f, true, -7.2f, 0.85f, 0.5f},
    };

    for (const auto& c : cases)
    {
        VARO::Test::ParameterHost host;
        host.set(ParamIds::speakerDynamicsValue, c.amount);
        host.set(ParamIds::speakerDynamicsMode, c.intense ? 1.0f : 0.0f);
        VAROProcessor stage(speakerControlsFor(host.state));
        stage.prepare({48000.0, 256, 2});

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& engine = stage.getEngine(channel, c.intense);
            EXPECT_NEAR(engine.driveDb, c.driveDb, 1.0e-4f)
                << c.amount << (c.intense ? " Intense" : " Normal");
            EXPECT_NEAR(engine.mix, c.mix, 1.0e-5f) << c.amount << (c.intense ? " Intense" : " Normal");
            // 0.891251 is -1 dB, which only the Normal engines apply.
            EXPECT_NEAR(engine.outputGain, c.intense ? 1.0f : 0.891251f, 1.0e-6f);
            EXPECT_EQ(engine.highPassFrequency, 5.0f);
        }
        EXPECT_NEAR(20.0f * std::log10(VAROProcessor::makeupGainFor(c.amount)), c.makeupDb, 1.0e-5f);
        EXPECT_EQ(stage.isIntense(), c.intense);
    }
    // Compared exactly, because up to 100 the make-up must be a true unity gain and not merely
    // close to it.
    EXPECT_EQ(VAROProcessor::makeupGainFor(100.0f), 1.0f);
    EXPECT_EQ(VAROProcessor::makeupGainFor(40.0f), 1.0f);
}

// Mix 0 gives the input (high-passed at 5 Hz), mix 1 the network alone, mix 2 the network minus the
// input: checked on a network whose prediction is fixed (all weights zero, dense bias b).
TEST(SpeakerNetwork, EngineMixBlendsInputNetworkAndDifference)
{
    struct Case
    {
        float mix;
        std::function<float(float input)> expected;
    };
    constexpr float bias = 0.1f;
    constexpr float drive = 0.5f; // -6.02 dB
    // The offset of 0.01 comes off the prediction, the drive is divided out again and the output
    // gain of 2 is applied, which makes 0.36 times the prediction make-up. The input must pass
    // without that gain, as the mix 0 case expects x itself. Past mix 1 the network's share stays
    // at one while the input's goes negative; a plain crossfade would give twice the network minus
    // the input at mix 2.
    const auto network = (bias - 0.01f) * VAROEngineLocal::predictionMakeup / drive * 2.0f;
    const Case cases[] = {{0.0f,
                           [](float x)
                           {
                               return x;
                           }},
                          {1.0f,
                           [=](float)
                           {
                               return network;
                           }},
                          {2.0f, [=](float x)
                           {
                               return network - x;
                           }}};

    for (const auto& c : cases)
    {
        VAROEngineLocal engine;
        engine.network.parameters.denseBias = bias;
        engine.driveDb = 20.0f * std::log10(drive);
        engine.mix = c.mix;
        engine.dcOffset = 0.01f;
        engine.outputGain = 2.0f;
        engine.highPassFrequency = 0.0f; // off, so the constant stays
        engine.prepare(96000.0, 480);

        std::vector<float> block(480);
        for (int b = 0; b < 12; ++b) // past the 4800-sample ramps from the start
        {
            // Filled anew for every block because the engine overwrites it. Only the last block is
            // compared, sample by sample against its own input, so the engine must add no delay.
            for (int n = 0; n < 480; ++n)
                block[static_cast<std::size_t>(n)] = 0.3f * std::sin(0.01f * n);
            engine.process(block.data(), 480);
        }
        for (int n = 0; n < 480; ++n)
            ASSERT_NEAR(block[static_cast<std::size_t>(n)], c.expected(0.3f * std::sin(0.01f * n)), 1.0e-4f)
                << c.mix << ", sample " << n;
    }
}
} // namespace SpeakerNetworkTestsFile
