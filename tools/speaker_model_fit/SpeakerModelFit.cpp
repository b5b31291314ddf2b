// Fits the two speaker networks (one LSTM layer of 20 units over one input, a linear dense output)
// to a small nonlinear loudspeaker model, and writes them as model documents.
//
// The loudspeaker: the cone excursion z follows the drive u through a one-pole low-pass (the
// mechanical resonance region, 120 Hz); the suspension stiffens with excursion, which shows as a
// low-frequency push that grows with level, v = u + beta * z * (z/K)^2 / (1 + (z/K)^2); the motor
// saturates softly, K * tanh(v / K). The output is offset by the mode's DC offset and scaled so that
// the whole engine passes small signals at unity gain:
//   y = dcOffset + G0 * K * tanh(v / K),   G0 = 1 / (1.148154 * outputGain).
// "Intense" has a much lower knee K than "Normal" and a stronger push, so at its drives it
// compresses clearly more.
//
// Training: truncated back-propagation through time with Adam on batches of random test signals
// (sine mixtures, band-limited noise, plucks, silence) at 96 kHz, in double precision, with the same
// activation approximations the plug-in runs. After training, the dense layer is scaled so that the
// small-signal gain at 1 kHz is exactly G0, and the dense bias set so that the settled response to
// silence is exactly the DC offset.
//
// Usage: speaker_model_fit <repository root> [iterations]

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int H = 20;
constexpr int G = 4 * H; // gate columns: input, forget, candidate, output
constexpr double rate = 96000.0;
constexpr double pi = 3.14159265358979323846;

// ---- activations: the plug-in's approximations and their derivatives ----
double tanhA(double x)
{
    const auto x2 = x * x;
    const auto p = x * (1.0 + x2 * (0.16532698 + x2 * 0.009702402));
    return p / std::sqrt(1.0 + p * p);
}
double tanhD(double x)
{
    const auto x2 = x * x;
    const auto p = x * (1.0 + x2 * (0.16532698 + x2 * 0.009702402));
    const auto dp = 1.0 + x2 * (3.0 * 0.16532698 + 5.0 * 0.009702402 * x2);
    return dp / std::pow(1.0 + p * p, 1.5);
}
double sigA(double x)
{
    const auto x2 = x * x;
    const auto q = x * (0.5 + x2 * (0.020850368 + x2 * (0.0002551745 + x2 * 0.0000019080537)));
    return 0.5 + 0.5 * q / std::sqrt(1.0 + q * q);
}
double sigD(double x)
{
    const auto x2 = x * x;
    const auto q = x * (0.5 + x2 * (0.020850368 + x2 * (0.0002551745 + x2 * 0.0000019080537)));
    const auto dq = 0.5 + x2 * (3.0 * 0.020850368 + x2 * (5.0 * 0.0002551745 + x2 * 7.0 * 0.0000019080537));
    return 0.5 * dq / std::pow(1.0 + q * q, 1.5);
}

// ---- the network ----
struct Net
{
    std::vector<double> p; // kernel[G], recurrent[H][G], bias[G], dense[H], denseBias
    static constexpr int kernelAt = 0, recurrentAt = G, biasAt = G + H * G, denseAt = 2 * G + H * G,
                         denseBiasAt = 2 * G + H * G + H, size = 2 * G + H * G + H + 1;
    Net()
        : p(size, 0.0)
    {
    }
    double* kernel() { return p.data() + kernelAt; }
    double* recurrent(int k) { return p.data() + recurrentAt + k * G; }
    double* bias() { return p.data() + biasAt; }
    double* dense() { return p.data() + denseAt; }
    double& denseBias() { return p[denseBiasAt]; }
};

struct State
{
    std::array<double, H> h{}, c{};
};

double step(Net& net, State& s, double u, double* aOut = nullptr)
{
    std::array<double, G> a;
    for (int col = 0; col < G; ++col)
        a[col] = net.kernel()[col] * u + net.bias()[col];
    for (int k = 0; k < H; ++k)
    {
        const auto* row = net.recurrent(k);
        for (int col = 0; col < G; ++col)
            a[col] += row[col] * s.h[k];
    }
    auto y = net.denseBias();
    for (int j = 0; j < H; ++j)
    {
        const auto i = sigA(a[j]), f = sigA(a[H + j]), g = tanhA(a[2 * H + j]), o = sigA(a[3 * H + j]);
        s.c[j] = f * s.c[j] + i * g;
        s.h[j] = o * tanhA(s.c[j]);
        y += net.dense()[j] * s.h[j];
    }
    if (aOut != nullptr)
        std::copy(a.begin(), a.end(), aOut);
    return y;
}

// ---- the loudspeaker model ----
struct Speaker
{
    const char* name;
    double dcOffset, outputGain, knee, push, maxDrive;
    double g0() const { return 1.0 / (1.148154 * outputGain); }

    std::vector<double> run(const std::vector<double>& u) const
    {
        const auto alpha = 1.0 - std::exp(-2.0 * pi * 120.0 / rate);
        std::vector<double> y(u.size());
        auto z = 0.0;
        for (std::size_t n = 0; n < u.size(); ++n)
        {
            z += alpha * (u[n] - z);
            const auto r = z / knee;
            const auto v = u[n] + push * z * r * r / (1.0 + r * r);
            y[n] = dcOffset + g0() * knee * std::tanh(v / knee);
        }
        return y;
    }
};

// ---- test signals at the network's input ----
std::vector<double> makeSignal(std::mt19937_64& rng, int length, double maxLevel)
{
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(length), 0.0);
    const auto kind = static_cast<int>(uni(rng) * 5.0);
    // Levels log-uniform from -50 dB to the largest drive.
    const auto level = maxLevel * std::pow(10.0, -50.0 * std::pow(uni(rng), 1.3) / 20.0);

    if (kind == 0 || kind == 1) // one to three sines
    {
        const auto count = 1 + static_cast<int>(uni(rng) * 3.0);
        for (int k = 0; k < count; ++k)
        {
            const auto f = 40.0 * std::pow(100.0, uni(rng));
            const auto phase = uni(rng) * 2.0 * pi;
            for (int n = 0; n < length; ++n)
                x[n] += level / count * std::sin(2.0 * pi * f * n / rate + phase);
        }
    }
    else if (kind == 2) // band-limited noise
    {
        const auto a = 1.0 - std::exp(-2.0 * pi * (200.0 * std::pow(30.0, uni(rng))) / rate);
        std::normal_distribution<double> normal(0.0, 1.0);
        auto s1 = 0.0, s2 = 0.0;
        for (int n = 0; n < length; ++n)
        {
            s1 += a * (normal(rng) - s1);
            s2 += a * (s1 - s2);
            x[n] = s2;
        }
        auto peak = 1.0e-9;
        for (auto v : x)
            peak = std::max(peak, std::abs(v));
        for (auto& v : x)
            v *= level / peak;
    }
    else if (kind == 3) // a pluck: decaying low sine with an attack
    {
        const auto f = 60.0 * std::pow(20.0, uni(rng));
        const auto start = static_cast<int>(uni(rng) * length * 0.5);
        const auto decay = std::exp(-1.0 / (rate * (0.002 + 0.02 * uni(rng))));
        auto env = level;
        for (int n = start; n < length; ++n, env *= decay)
            x[n] = env * std::sin(2.0 * pi * f * (n - start) / rate);
    }
    // kind 4: silence
    return x;
}

struct Batch
{
    std::vector<std::vector<double>> inputs, targets;
};

Batch makeBatch(std::mt19937_64& rng, const Speaker& speaker, int count, int length)
{
    Batch batch;
    for (int b = 0; b < count; ++b)
    {
        batch.inputs.push_back(makeSignal(rng, length, speaker.maxDrive));
        batch.targets.push_back(speaker.run(batch.inputs.back()));
    }
    return batch;
}

constexpr int warmUp = 256;

// Loss of one sequence: squared error after the warm-up over target power plus a floor (so quiet
// sequences count, and silence is held at the offset). Adds the gradient into grad.
double sequenceLoss(Net& net, const std::vector<double>& u, const std::vector<double>& target,
                    double dcOffset, std::vector<double>* grad)
{
    const auto T = static_cast<int>(u.size());
    std::vector<std::array<double, G>> a(T);
    std::vector<State> states(T + 1);
    std::vector<double> y(T);
    for (int t = 0; t < T; ++t)
    {
        states[t + 1] = states[t];
        y[t] = step(net, states[t + 1], u[t], a[t].data());
    }

    auto power = 0.0;
    for (int t = warmUp; t < T; ++t)
        power += (target[t] - dcOffset) * (target[t] - dcOffset);
    const auto norm = 1.0 / (power + 1.0e-4 * (T - warmUp));
    auto loss = 0.0;
    for (int t = warmUp; t < T; ++t)
        loss += (y[t] - target[t]) * (y[t] - target[t]) * norm;
    if (grad == nullptr)
        return loss;

    auto& gr = *grad;
    std::array<double, H> dhNext{}, dcNext{};
    for (int t = T - 1; t >= 0; --t)
    {
        const auto dy = t >= warmUp ? 2.0 * (y[t] - target[t]) * norm : 0.0;
        const auto& s = states[t + 1];
        const auto& prev = states[t];
        gr[Net::denseBiasAt] += dy;
        std::array<double, G> da;
        for (int j = 0; j < H; ++j)
        {
            gr[Net::denseAt + j] += dy * s.h[j];
            const auto dh = dy * net.dense()[j] + dhNext[j];
            const auto ai = a[t][j], af = a[t][H + j], ag = a[t][2 * H + j], ao = a[t][3 * H + j];
            const auto i = sigA(ai), f = sigA(af), g = tanhA(ag), o = sigA(ao);
            const auto tc = tanhA(s.c[j]);
            const auto dc = dh * o * tanhD(s.c[j]) + dcNext[j];
            da[j] = dc * g * sigD(ai);
            da[H + j] = dc * prev.c[j] * sigD(af);
            da[2 * H + j] = dc * i * tanhD(ag);
            da[3 * H + j] = dh * tc * sigD(ao);
            dcNext[j] = dc * f;
        }
        for (int col = 0; col < G; ++col)
        {
            gr[Net::kernelAt + col] += da[col] * u[t];
            gr[Net::biasAt + col] += da[col];
        }
        for (int k = 0; k < H; ++k)
        {
            const auto* row = net.recurrent(k);
            auto* growRow = gr.data() + Net::recurrentAt + k * G;
            auto sum = 0.0;
            for (int col = 0; col < G; ++col)
            {
                growRow[col] += prev.h[k] * da[col];
                sum += row[col] * da[col];
            }
            dhNext[k] = sum;
        }
    }
    return loss;
}

double batchLoss(Net& net, const Batch& batch, double dcOffset, std::vector<double>* grad, int threads)
{
    const auto count = static_cast<int>(batch.inputs.size());
    std::vector<double> losses(count, 0.0);
    std::vector<std::vector<double>> grads(threads, std::vector<double>(grad ? Net::size : 0, 0.0));
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w)
        workers.emplace_back(
            [&, w]
            {
                auto local = net; // each worker reads its own copy
                for (int b = w; b < count; b += threads)
                    losses[b] = sequenceLoss(local, batch.inputs[b], batch.targets[b], dcOffset,
                                             grad ? &grads[w] : nullptr);
            });
    for (auto& worker : workers)
        worker.join();
    if (grad != nullptr)
    {
        std::fill(grad->begin(), grad->end(), 0.0);
        for (auto& g : grads)
            for (int i = 0; i < Net::size; ++i)
                (*grad)[i] += g[i] / count;
    }
    auto total = 0.0;
    for (auto l : losses)
        total += l;
    return total / count;
}

void initialise(Net& net, std::mt19937_64& rng, double dcOffset)
{
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int col = 0; col < G; ++col)
        net.kernel()[col] = 0.8 * uni(rng);
    for (int k = 0; k < H; ++k)
        for (int col = 0; col < G; ++col)
            net.recurrent(k)[col] = 0.15 * uni(rng);
    for (int j = 0; j < H; ++j)
    {
        net.bias()[H + j] = 1.0; // forget gates start open
        net.dense()[j] = 0.2 * uni(rng);
    }
    net.denseBias() = dcOffset;
}

// Settled response to silence, and the small-signal gain at a frequency (by correlation).
double restOutput(Net& net)
{
    State s;
    auto y = 0.0;
    for (int n = 0; n < 96000; ++n)
        y = step(net, s, 0.0);
    return y;
}

double sineGain(Net& net, double frequency, double amplitude, double rest, const Speaker* speaker = nullptr)
{
    const int length = 96000 / 4;
    std::vector<double> u(length);
    for (int n = 0; n < length; ++n)
        u[n] = amplitude * std::sin(2.0 * pi * frequency * n / rate);
    std::vector<double> y(length);
    if (speaker != nullptr)
        y = speaker->run(u);
    else
    {
        State s;
        for (int n = 0; n < length; ++n)
            y[n] = step(net, s, u[n]);
    }
    // Fundamental over the last half, whole periods approximately.
    auto re = 0.0, im = 0.0;
    const int start = length / 2;
    for (int n = start; n < length; ++n)
    {
        re += (y[n] - rest) * std::sin(2.0 * pi * frequency * n / rate);
        im += (y[n] - rest) * std::cos(2.0 * pi * frequency * n / rate);
    }
    return 2.0 * std::sqrt(re * re + im * im) / (length - start) / amplitude;
}

Net fit(const Speaker& speaker, int iterations, std::uint64_t seed, std::string& report)
{
    std::mt19937_64 rng(seed);
    Net net;
    initialise(net, rng, speaker.dcOffset);

    const int threads = std::max(1u, std::thread::hardware_concurrency());
    const int batchSize = 32, length = 1024;
    std::vector<double> m(Net::size, 0.0), v(Net::size, 0.0), grad(Net::size);
    const double beta1 = 0.9, beta2 = 0.999;

    std::mt19937_64 validationRng(seed + 1000);
    const auto validation = makeBatch(validationRng, speaker, 64, 4096);

    for (int it = 1; it <= iterations; ++it)
    {
        const auto batch = makeBatch(rng, speaker, batchSize, length);
        const auto loss = batchLoss(net, batch, speaker.dcOffset, &grad, threads);

        auto norm = 0.0;
        for (auto g : grad)
            norm += g * g;
        norm = std::sqrt(norm);
        const auto clip = norm > 1.0 ? 1.0 / norm : 1.0;
        const auto progress = static_cast<double>(it) / iterations;
        const auto lr = 4.0e-3 * std::pow(0.05, progress);
        for (int i = 0; i < Net::size; ++i)
        {
            const auto g = grad[i] * clip;
            m[i] = beta1 * m[i] + (1.0 - beta1) * g;
            v[i] = beta2 * v[i] + (1.0 - beta2) * g * g;
            const auto mh = m[i] / (1.0 - std::pow(beta1, it));
            const auto vh = v[i] / (1.0 - std::pow(beta2, it));
            net.p[i] -= lr * mh / (std::sqrt(vh) + 1.0e-8);
        }
        if (it % 100 == 0 || it == 1)
            std::printf("[%s] iteration %d: training loss %.5f\n", speaker.name, it, loss);
    }

    const auto before = batchLoss(net, validation, speaker.dcOffset, nullptr, threads);

    // Exact small-signal gain and rest output.
    auto rest = restOutput(net);
    const auto gain = sineGain(net, 1000.0, 1.0e-3, rest);
    for (int j = 0; j < H; ++j)
        net.dense()[j] *= speaker.g0() / gain;
    rest = restOutput(net);
    net.denseBias() += speaker.dcOffset - rest;
    rest = restOutput(net);
    const auto after = batchLoss(net, validation, speaker.dcOffset, nullptr, threads);

    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof line, "%s network (knee %.3g, push %.3g, drive up to %.3g):\n", speaker.name,
                  speaker.knee, speaker.push, speaker.maxDrive);
    out << line;
    std::snprintf(line, sizeof line,
                  "  validation error (normalised squared error, 64 signals of 4096 samples): %.5f before, "
                  "%.5f after the gain and offset correction\n",
                  before, after);
    out << line;
    std::snprintf(line, sizeof line, "  small-signal gain at 1 kHz before correction: %.4f (model %.4f)\n",
                  gain, speaker.g0());
    out << line;
    std::snprintf(line, sizeof line, "  settled output on silence: %.9g (DC offset %.9g)\n", rest,
                  speaker.dcOffset);
    out << line;
    out << "  gain relative to small-signal, network / model, at input level (fraction of the largest "
           "drive):\n";
    for (const auto fraction : {0.1, 0.25, 0.5, 0.75, 1.0})
    {
        const auto amplitude = fraction * speaker.maxDrive;
        for (const auto frequency : {100.0, 1000.0})
        {
            const auto netGain = sineGain(net, frequency, amplitude, rest) / speaker.g0();
            const auto modelGain =
                sineGain(net, frequency, amplitude, speaker.dcOffset, &speaker) / speaker.g0();
            std::snprintf(line, sizeof line, "    %.2f at %4.0f Hz: %6.2f dB / %6.2f dB\n", fraction,
                          frequency, 20.0 * std::log10(netGain), 20.0 * std::log10(modelGain));
            out << line;
        }
    }
    report += out.str();
    return net;
}

std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)));
    return text;
}

std::string document(Net& net)
{
    std::ostringstream out;
    const auto list = [&](const double* values, int count, int indent)
    {
        const std::string pad(static_cast<std::size_t>(indent), ' ');
        out << "[\n";
        for (int i = 0; i < count; ++i)
            out << pad << "    " << number(values[i]) << (i + 1 < count ? ",\n" : "\n");
        out << pad << "]";
    };

    out << "{\n    \"in_shape\": [\n        null,\n        8192,\n        1\n    ],\n    \"layers\": [\n";
    out << "        {\n            \"type\": \"lstm\",\n            \"activation\": \"tanh\",\n";
    out << "            \"shape\": [\n                null,\n                8192,\n                20\n     "
           "       ],\n";
    out << "            \"weights\": [\n                [\n                    ";
    list(net.kernel(), G, 20);
    out << "\n                ],\n                [\n";
    for (int k = 0; k < H; ++k)
    {
        out << "                    ";
        list(net.recurrent(k), G, 20);
        out << (k + 1 < H ? ",\n" : "\n");
    }
    out << "                ],\n                ";
    list(net.bias(), G, 16);
    out << "\n            ]\n        },\n";
    out << "        {\n            \"type\": \"dense\",\n            \"activation\": \"\",\n";
    out << "            \"shape\": [\n                null,\n                8192,\n                1\n      "
           "      ],\n";
    out << "            \"weights\": [\n                [\n";
    for (int j = 0; j < H; ++j)
    {
        out << "                    ";
        list(net.dense() + j, 1, 20);
        out << (j + 1 < H ? ",\n" : "\n");
    }
    out << "                ],\n                ";
    list(&net.denseBias(), 1, 16);
    out << "\n            ]\n        }\n    ]\n}\n";
    return out.str();
}

std::string cppLiteral(const std::string& text)
{
    std::ostringstream out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        out << "    \"";
        for (const auto ch : line)
            out << (ch == '"' ? std::string("\\\"") : ch == '\\' ? std::string("\\\\") : std::string(1, ch));
        out << "\\n\"\n";
    }
    return out.str();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <repository root> [iterations]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 2000;

    // Largest network input of each mode: the loudest stage input (1.0) at the mode's largest drive
    // (+3.1 dB and -7.2 dB), with some room above it.
    const Speaker normal{"Normal", -0.00441373, std::pow(10.0, -1.0 / 20.0), 0.8, 0.15, 1.6};
    const Speaker intense{"Intense", -0.000692922, 1.0, 0.1, 0.25, 0.6};

    std::string normalReport, intenseReport;
    Net normalNet, intenseNet;
    std::thread first([&] { normalNet = fit(normal, iterations, 17, normalReport); });
    std::thread second([&] { intenseNet = fit(intense, iterations, 29, intenseReport); });
    first.join();
    second.join();

    std::printf("\n%s\n%s", normalReport.c_str(), intenseReport.c_str());

    const auto normalText = document(normalNet);
    const auto intenseText = document(intenseNet);
    const auto resources = root + "/Source/Dsp/Speaker/Resources/";
    std::ofstream(resources + "SpeakerNormal.json") << normalText;
    std::ofstream(resources + "SpeakerIntense.json") << intenseText;

    std::ofstream cpp(root + "/Source/Dsp/Speaker/VAROModelData.cpp");
    cpp << "// Written by tools/speaker_model_fit from Resources/SpeakerIntense.json and\n"
           "// Resources/SpeakerNormal.json. Do not edit by hand.\n\n"
           "#include \"Dsp/Speaker/VAROModelData.h\"\n\n"
           "namespace\n{\n"
           "const char intenseDocument[] =\n"
        << cppLiteral(intenseText) << "    ;\n\nconst char normalDocument[] =\n"
        << cppLiteral(normalText)
        << "    ;\n} // namespace\n\n"
           "namespace VAROModelData\n{\n"
           "const char* const temp_binary_data_0 = intenseDocument;\n"
           "const int temp_binary_data_0Size = static_cast<int>(sizeof(intenseDocument) - 1);\n"
           "const char* const temp_binary_data_1 = normalDocument;\n"
           "const int temp_binary_data_1Size = static_cast<int>(sizeof(normalDocument) - 1);\n"
           "} // namespace VAROModelData\n";
    return 0;
}
