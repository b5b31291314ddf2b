#include "IR/SndfileAudioReader.h"
#include "IR/SndfileHeaderCheck.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace AudioReaderBenchmarksFile
{
namespace
{
// A stream over a block of memory, for libsndfile's own reading and writing.
struct MemoryFile
{
    std::vector<unsigned char> data;
    sf_count_t position = 0;

    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* user) -> sf_count_t
        {
            return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->data.size());
        };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& f = *static_cast<MemoryFile*>(user);
            const sf_count_t base = whence == SEEK_CUR   ? f.position
                                    : whence == SEEK_END ? static_cast<sf_count_t>(f.data.size())
                                                         : 0;
            f.position = std::clamp<sf_count_t>(base + offset, 0, static_cast<sf_count_t>(f.data.size()));
            return f.position;
        };
        io.read = [](void* destination, sf_count_t count, void* user) -> sf_count_t
        {
            auto& f = *static_cast<MemoryFile*>(user);
            const auto n = std::min<sf_count_t>(count, static_cast<sf_count_t>(f.data.size()) - f.position);
            std::memcpy(destination, f.data.data() + f.position, static_cast<size_t>(n));
            f.position += n;
            return n;
        };
        io.write = [](const void* source, sf_count_t count, void* user) -> sf_count_t
        {
            auto& f = *static_cast<MemoryFile*>(user);
            if (static_cast<size_t>(f.position + count) > f.data.size())
                f.data.resize(static_cast<size_t>(f.position + count));
            std::memcpy(f.data.data() + f.position, source, static_cast<size_t>(count));
            f.position += count;
            return count;
        };
        io.tell = [](void* user) -> sf_count_t
        {
            return static_cast<MemoryFile*>(user)->position;
        };
        return io;
    }
};

// The first Ogg page of a short Vorbis file (its identification header), then 4 MB of page headers
// that each announce a full page of 65 025 bytes and carry no valid checksum: every one of them is
// a candidate page to whoever looks for pages in the stream.
std::vector<unsigned char> fakeOggPages()
{
    MemoryFile encoded;
    {
        auto io = MemoryFile::callbacks();
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        auto* file = sf_open_virtual(&io, SFM_WRITE, &info, &encoded);
        std::vector<float> samples(4800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }

    const auto& bytes = encoded.data;
    const size_t firstPage = 27 + bytes[26] +
                             [&]
    {
        size_t body = 0;
        for (int i = 0; i < bytes[26]; ++i)
            body += bytes[27 + static_cast<size_t>(i)];
        return body;
    }();
    std::vector<unsigned char> file(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(firstPage));

    std::vector<unsigned char> header(27 + 255, 255);
    std::memcpy(header.data(), bytes.data(), 27);
    header[5] = 0;                         // a continued page of the same stream
    std::memset(header.data() + 22, 0, 4); // a checksum that never holds
    header[26] = 255;
    while (file.size() < (4u << 20))
        file.insert(file.end(), header.begin(), header.end());
    return file;
}

double secondsOf(void (*work)(const std::vector<unsigned char>&), const std::vector<unsigned char>& file)
{
    const auto start = std::chrono::steady_clock::now();
    work(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void openWithTheReader(const std::vector<unsigned char>& file)
{
    juce::String reason;
    auto reader = SndfileAudioReader::openStream(
        std::make_unique<juce::MemoryInputStream>(file.data(), file.size(), false),
        SndfileAudioReader::embeddedContainers(), {}, reason);
    benchmark::DoNotOptimize(reader);
}

void checkTheHeader(const std::vector<unsigned char>& file)
{
    juce::MemoryInputStream stream(file.data(), file.size(), false);
    auto result = SndfileHeaderCheck::inspect(stream);
    benchmark::DoNotOptimize(result);
}

void openWithLibsndfile(const std::vector<unsigned char>& file)
{
    MemoryFile memory{file, 0};
    auto io = MemoryFile::callbacks();
    SF_INFO info{};
    auto* handle = sf_open_virtual(&io, SFM_READ, &info, &memory);
    benchmark::DoNotOptimize(handle);
    if (handle != nullptr)
        sf_close(handle);
}

// The reader's open of a stream of fake Ogg pages against libsndfile's own open of the same bytes:
// the reader looks for the Vorbis setup header before libsndfile sees the stream, and that look
// must cost a small part of what libsndfile itself spends on finding there is no page in it. The
// counter ratio is reader / libsndfile (the reader's open includes libsndfile's, so 1 is the floor);
// check_ratio is the header check's own part of the reader's open against libsndfile's open.
void BM_FakeOggPagesReaderAgainstLibsndfile(benchmark::State& state)
{
    const auto file = fakeOggPages();
    double reader = 0.0, check = 0.0, library = 0.0;

    for (auto _ : state)
    {
        reader += secondsOf(openWithTheReader, file);
        check += secondsOf(checkTheHeader, file);
        library += secondsOf(openWithLibsndfile, file);
    }

    const auto runs = static_cast<double>(state.iterations());
    state.counters["reader_s"] = reader / runs;
    state.counters["libsndfile_s"] = library / runs;
    state.counters["check_s"] = check / runs;
    state.counters["ratio"] = reader / std::max(library, 1e-9);
    state.counters["check_ratio"] = check / std::max(library, 1e-9);
}
} // namespace

BENCHMARK(BM_FakeOggPagesReaderAgainstLibsndfile)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace AudioReaderBenchmarksFile
