// Counts how many audio files the reader opens, so that a change to its checks can be compared on
// real files before and after. Usage:
//   VAROAudioOpenCount [--timeout seconds] [list file]
// The list holds one path a line (read from standard input when no file, or "-", is named). Each
// file is opened twice: with limits wide enough that only a damaged or unknown file is refused
// (the first result), and with the default limits. A file that opens is then read to the end and
// its samples digested, so that a change in what is decoded shows as well. One tab-separated line a
// file, then totals:
//   OPEN|REFUSED|HANG <refusal> <reason> <default: OPEN|REFUSED <refusal>> <container> <read> <path>
// Each file is handled by a worker of its own; one that has not finished within the time-out is
// reported as HANG and left behind (a thread stuck inside the decoder cannot be stopped), and the
// count goes on with the next file. After three hangs the count stops. The exit status is 0 when
// every file was handled, 2 when any hung, 1 on a usage or input error.
#include "IR/SndfileAudioReader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Reader = SndfileAudioReader;

constexpr int maxHangs = 3;
constexpr int framesPerRead = 65536;

const char* nameOf(Reader::Refusal refusal)
{
    switch (refusal)
    {
        case Reader::Refusal::none:
            return "none";
        case Reader::Refusal::unreadable:
            return "unreadable";
        case Reader::Refusal::tooManyChannels:
            return "tooManyChannels";
        case Reader::Refusal::rateOutOfRange:
            return "rateOutOfRange";
        case Reader::Refusal::tooLong:
            return "tooLong";
        case Reader::Refusal::noSamples:
            return "noSamples";
        case Reader::Refusal::damaged:
            return "damaged";
    }

    return "unknown";
}

// The container the extension names: the one the reader insists on for a file.
std::string containerOf(const juce::File& file)
{
    const auto container = Reader::containerForExtension(file.getFileExtension());

    if (!container.has_value())
        return "other";

    switch (*container)
    {
        case Reader::Container::wav:
            return "wav";
        case Reader::Container::aiff:
            return "aiff";
        case Reader::Container::flac:
            return "flac";
        case Reader::Container::ogg:
            return "ogg";
        case Reader::Container::mp3:
            return "mp3";
    }

    return "other";
}

struct Outcome
{
    bool opened = false;
    Reader::Refusal refusal = Reader::Refusal::none;
    std::string reason;
    bool openedWithDefaults = false;
    Reader::Refusal refusalWithDefaults = Reader::Refusal::none;
    std::string read; // "-" when not opened, else frames, channels and a digest of the samples
};

// Reads every sample and folds the float bit patterns into an FNV-1a digest.
std::string readThrough(Reader& reader)
{
    const auto channels = static_cast<int>(reader.numChannels);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels),
                                            std::vector<float>(static_cast<size_t>(framesPerRead)));
    std::vector<float*> pointers;

    for (auto& buffer : buffers)
        pointers.push_back(buffer.data());

    std::uint64_t digest = 14695981039346656037ull;
    juce::int64 done = 0;

    while (done < reader.lengthInSamples)
    {
        const auto wanted =
            static_cast<int>(std::min<juce::int64>(framesPerRead, reader.lengthInSamples - done));

        if (!reader.read(pointers.data(), channels, done, wanted))
            return "failed at frame " + std::to_string(done);

        for (const auto& buffer : buffers)
            for (int i = 0; i < wanted; ++i)
            {
                std::uint32_t bits = 0;
                std::memcpy(&bits, &buffer[static_cast<size_t>(i)], sizeof(bits));
                digest = (digest ^ bits) * 1099511628211ull;
            }

        done += wanted;
    }

    char text[96];
    std::snprintf(text, sizeof(text), "%lld frames x %d fnv %016llx", static_cast<long long>(done), channels,
                  static_cast<unsigned long long>(digest));
    return text;
}

Outcome examine(const juce::File& file)
{
    Outcome outcome;
    juce::String reason;
    auto refusal = Reader::Refusal::none;

    {
        juce::String ignored;
        outcome.openedWithDefaults =
            Reader::openFile(file, Reader::Limits{}, ignored, &outcome.refusalWithDefaults) != nullptr;
    }

    auto reader = Reader::openFile(file, Reader::Limits{64, 1.0, 768000.0, 3600.0}, reason, &refusal);
    outcome.opened = reader != nullptr;
    outcome.refusal = refusal;
    outcome.reason = reason.isEmpty() ? std::string("-") : reason.toStdString();
    outcome.read = reader != nullptr ? readThrough(*reader) : std::string("-");
    return outcome;
}

// One file on a worker of its own. The state is shared so that a worker left behind after a hang
// never writes into freed memory.
struct Job
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Outcome outcome;
};

bool runWithGuard(const juce::File& file, std::chrono::seconds timeout, Outcome& outcome)
{
    auto job = std::make_shared<Job>();
    std::thread worker(
        [job, file]
        {
            auto result = examine(file);
            const std::lock_guard<std::mutex> hold(job->lock);
            job->outcome = std::move(result);
            job->done = true;
            job->finished.notify_all();
        });

    std::unique_lock<std::mutex> hold(job->lock);

    if (!job->finished.wait_for(hold, timeout, [&job] { return job->done; }))
    {
        hold.unlock();
        worker.detach();
        return false;
    }

    outcome = job->outcome;
    hold.unlock();
    worker.join();
    return true;
}

struct Totals
{
    int files = 0;
    int opened = 0;
    int hung = 0;
    std::map<std::string, int> refusals; // refusal name -> count
};

void printTotals(const char* heading, const std::map<std::string, Totals>& byContainer)
{
    Totals all;

    for (const auto& [container, totals] : byContainer)
    {
        all.files += totals.files;
        all.opened += totals.opened;
        all.hung += totals.hung;

        for (const auto& [refusal, count] : totals.refusals)
            all.refusals[refusal] += count;
    }

    auto line = [heading](const std::string& what, const Totals& totals)
    {
        std::cout << "TOTAL\t" << heading << '\t' << what << "\tfiles " << totals.files << "\topened "
                  << totals.opened << "\trefused " << totals.files - totals.opened - totals.hung << "\thung "
                  << totals.hung;

        for (const auto& [refusal, count] : totals.refusals)
            std::cout << '\t' << refusal << ' ' << count;

        std::cout << '\n';
    };

    for (const auto& [container, totals] : byContainer)
        line(container, totals);

    line("all", all);
}
} // namespace

int main(int argc, char** argv)
{
    auto timeout = std::chrono::seconds(20);
    std::string listName = "-";

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--timeout" && i + 1 < argc)
            timeout = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else if (i + 1 == argc)
            listName = argument;
        else
        {
            std::cerr << "usage: VAROAudioOpenCount [--timeout seconds] [list file | -]\n";
            return 1;
        }
    }

    std::ifstream listFile;

    if (listName != "-")
    {
        listFile.open(listName);

        if (!listFile)
        {
            std::cerr << "cannot read " << listName << '\n';
            return 1;
        }
    }

    auto& list = listName == "-" ? std::cin : listFile;
    std::map<std::string, Totals> generous;
    std::map<std::string, Totals> defaults;
    std::map<std::string, int> reasons; // "refusal: reason" -> count, with the wide limits
    int hangs = 0;
    int unchecked = 0;
    std::string path;

    std::cout << "# status\trefusal\treason\tdefault limits\tcontainer\tread\tpath\n";

    while (std::getline(list, path))
    {
        if (path.empty() || path[0] == '#')
            continue;

        if (hangs >= maxHangs)
        {
            ++unchecked;
            continue;
        }

        const juce::File file(juce::String::fromUTF8(path.c_str()));
        const auto container = containerOf(file);
        auto& wide = generous[container];
        auto& narrow = defaults[container];
        ++wide.files;
        ++narrow.files;
        Outcome outcome;

        if (!runWithGuard(file, timeout, outcome))
        {
            ++hangs;
            ++wide.hung;
            ++narrow.hung;
            std::cout << "HANG\t-\tno answer within " << timeout.count() << " s\t-\t" << container << "\t-\t"
                      << path << std::endl;
            continue;
        }

        const auto* refusal = nameOf(outcome.refusal);
        const auto* refusalWithDefaults = nameOf(outcome.refusalWithDefaults);

        if (outcome.opened)
            ++wide.opened;
        else
        {
            ++wide.refusals[refusal];
            ++reasons[std::string(refusal) + ": " + outcome.reason];
        }

        if (outcome.openedWithDefaults)
            ++narrow.opened;
        else
            ++narrow.refusals[refusalWithDefaults];

        std::cout << (outcome.opened ? "OPEN" : "REFUSED") << '\t' << refusal << '\t' << outcome.reason
                  << '\t' << (outcome.openedWithDefaults ? "OPEN" : "REFUSED") << ' ' << refusalWithDefaults
                  << '\t' << container << '\t' << outcome.read << '\t' << path << std::endl;
    }

    printTotals("wide limits", generous);

    for (const auto& [reason, count] : reasons)
        std::cout << "TOTAL\twide limits\trefused\t" << reason << '\t' << count << '\n';

    printTotals("default limits", defaults);

    if (unchecked > 0)
        std::cout << "STOPPED\tafter " << maxHangs << " hangs\t" << unchecked << " files not checked\n";

    std::cout.flush();

    // A worker still stuck in the decoder cannot be joined, and the process must not run its static
    // destructors under it.
    if (hangs > 0)
        std::_Exit(2);

    return 0;
}
