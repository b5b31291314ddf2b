#pragma once

// The checks every cabinet IR of the demo pack passes. The generator runs them on what it is about
// to write, and a unit test runs them again on the committed files. Standard library only, so that
// both can include it.
//
//  - length between 100 and 500 ms, every sample finite;
//  - no DC: |mean| below 1e-4 of the peak;
//  - no clipping: peak at most -0.1 dBFS;
//  - the -3 dB band inside 60 Hz - 7 kHz: on a third-octave smoothed power spectrum, every point
//    below 60 Hz or above 7 kHz lies more than 3 dB under the spectrum's maximum;
//  - at least 12 dB per octave of roll-off above 6 kHz: for every f from 6 to 10 kHz, the smoothed
//    level at f is at least 12 dB above the level at 2f;
//  - decayed: the backward-integrated energy (Schroeder curve) falls 60 dB below the total before
//    90 % of the length.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace CabinetIRChecks
{
constexpr double minLengthSeconds = 0.1;
constexpr double maxLengthSeconds = 0.5;
constexpr double maxDcToPeak = 1.0e-4;
constexpr double maxPeak = 0.98855309465693886; // -0.1 dBFS
constexpr double bandLowHz = 60.0;
constexpr double bandHighHz = 7000.0;
constexpr double bandDropDb = 3.0;
constexpr double rollOffFromHz = 6000.0;
constexpr double rollOffToHz = 10000.0;
constexpr double minRollOffDbPerOctave = 12.0;
constexpr double decayDb = 60.0;
constexpr double decayBeforeFraction = 0.9;

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& data, bool inverse)
{
    const auto n = data.size();

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }

    const double pi = 3.14159265358979323846;

    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> step(std::cos(angle), std::sin(angle));

        for (std::size_t start = 0; start < n; start += len)
        {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + len / 2] * w;
                data[start + k] = a + b;
                data[start + k + len / 2] = a - b;
                w *= step;
            }
        }
    }

    if (inverse)
        for (auto& v : data)
            v /= static_cast<double>(n);
}

// Third-octave smoothed power spectrum of an IR, in dB, read at any frequency.
class SmoothedSpectrum
{
public:
    SmoothedSpectrum(const std::vector<double>& samples, double sampleRate)
        : rate(sampleRate)
    {
        std::size_t size = 65536;
        while (size < samples.size())
            size <<= 1;

        std::vector<std::complex<double>> bins(size);
        for (std::size_t i = 0; i < samples.size(); ++i)
            bins[i] = samples[i];
        fft(bins, false);

        binWidth = rate / static_cast<double>(size);
        cumulative.resize(size / 2 + 2, 0.0);
        for (std::size_t k = 0; k <= size / 2; ++k)
            cumulative[k + 1] = cumulative[k] + std::norm(bins[k]);
    }

    double levelDb(double frequency) const
    {
        const double low = frequency * std::pow(2.0, -1.0 / 6.0);
        const double high = frequency * std::pow(2.0, 1.0 / 6.0);
        const auto last = cumulative.size() - 2;
        auto first = static_cast<std::size_t>(std::ceil(low / binWidth));
        auto end = static_cast<std::size_t>(std::floor(high / binWidth));
        first = std::min(first, last);
        end = std::max(first, std::min(end, last));
        const double power = (cumulative[end + 1] - cumulative[first]) / static_cast<double>(end + 1 - first);
        return 10.0 * std::log10(power + 1.0e-300);
    }

private:
    double rate;
    double binWidth = 1.0;
    std::vector<double> cumulative;
};

struct Report
{
    double lengthSeconds = 0.0;
    double peak = 0.0;
    double dcToPeak = 0.0;
    double bandLowHz = 0.0;          // lowest frequency within 3 dB of the smoothed maximum
    double bandHighHz = 0.0;         // highest such frequency
    double peakFrequencyHz = 0.0;    // where the smoothed maximum lies
    double rollOffDbPerOctave = 0.0; // the smallest octave drop found from 6 to 10 kHz
    double decaySeconds = 0.0;       // when the Schroeder curve reaches -60 dB
    std::vector<std::string> failures;

    bool passed() const { return failures.empty(); }

    std::string summary() const
    {
        std::ostringstream out;
        out.setf(std::ios::fixed);
        out.precision(1);
        out << "band " << bandLowHz << "-" << bandHighHz << " Hz (max at " << peakFrequencyHz
            << " Hz), roll-off " << rollOffDbPerOctave << " dB/oct, -60 dB at " << decaySeconds * 1000.0
            << " of " << lengthSeconds * 1000.0 << " ms, peak " << 20.0 * std::log10(peak + 1.0e-300)
            << " dBFS";
        out.precision(7);
        out << ", DC/peak " << dcToPeak;
        return out.str();
    }
};

// Grid of the band search: 1/24 octave from 20 Hz to 20 kHz.
inline std::vector<double> analysisFrequencies()
{
    std::vector<double> frequencies;
    for (double f = 20.0; f <= 20000.0; f *= std::pow(2.0, 1.0 / 24.0))
        frequencies.push_back(f);
    return frequencies;
}

inline Report check(const std::vector<double>& samples, double sampleRate)
{
    Report report;
    const auto n = samples.size();
    report.lengthSeconds = sampleRate > 0.0 ? static_cast<double>(n) / sampleRate : 0.0;

    auto fail = [&report](const std::string& text)
    {
        report.failures.push_back(text);
    };

    if (!(report.lengthSeconds >= minLengthSeconds && report.lengthSeconds <= maxLengthSeconds))
        fail("length outside 100-500 ms");

    if (n == 0 || !(sampleRate > 0.0))
        return report;

    double sum = 0.0;
    for (const auto s : samples)
    {
        if (!std::isfinite(s))
        {
            fail("non-finite sample");
            return report;
        }
        sum += s;
        report.peak = std::max(report.peak, std::abs(s));
    }

    if (report.peak <= 0.0)
    {
        fail("silent");
        return report;
    }

    report.dcToPeak = std::abs(sum / static_cast<double>(n)) / report.peak;
    if (!(report.dcToPeak < maxDcToPeak))
        fail("DC: mean not below 1e-4 of the peak");

    if (report.peak > maxPeak)
        fail("clipping: peak above -0.1 dBFS");

    const SmoothedSpectrum spectrum(samples, sampleRate);
    const auto frequencies = analysisFrequencies();
    std::vector<double> levels;
    levels.reserve(frequencies.size());
    for (const auto f : frequencies)
        levels.push_back(spectrum.levelDb(f));

    const auto maxIndex =
        static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    report.peakFrequencyHz = frequencies[maxIndex];
    const double threshold = levels[maxIndex] - bandDropDb;
    report.bandLowHz = report.bandHighHz = frequencies[maxIndex];
    bool outside = false;
    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        if (levels[i] < threshold)
            continue;
        report.bandLowHz = std::min(report.bandLowHz, frequencies[i]);
        report.bandHighHz = std::max(report.bandHighHz, frequencies[i]);
        if (frequencies[i] < bandLowHz || frequencies[i] > bandHighHz)
            outside = true;
    }
    if (outside)
        fail("-3 dB band reaches outside 60 Hz - 7 kHz");

    report.rollOffDbPerOctave = 1.0e9;
    for (const auto f : frequencies)
        if (f >= rollOffFromHz && f <= rollOffToHz)
            report.rollOffDbPerOctave =
                std::min(report.rollOffDbPerOctave, spectrum.levelDb(f) - spectrum.levelDb(2.0 * f));
    if (report.rollOffDbPerOctave < minRollOffDbPerOctave)
        fail("less than 12 dB per octave of roll-off above 6 kHz");

    // Schroeder backward integration.
    std::vector<double> remaining(n + 1, 0.0);
    for (std::size_t i = n; i-- > 0;)
        remaining[i] = remaining[i + 1] + samples[i] * samples[i];
    const double limit = remaining[0] * std::pow(10.0, -decayDb / 10.0);
    std::size_t decayedAt = n;
    for (std::size_t i = 0; i < n; ++i)
        if (remaining[i] <= limit)
        {
            decayedAt = i;
            break;
        }
    report.decaySeconds = static_cast<double>(decayedAt) / sampleRate;
    if (static_cast<double>(decayedAt) > decayBeforeFraction * static_cast<double>(n))
        fail("energy not decayed by 60 dB before the end");

    return report;
}
} // namespace CabinetIRChecks
