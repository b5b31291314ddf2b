/*
 * Checks a committed folder of cabinet impulse responses and the shell script that installs it.
 * The pack tests read each WAV through the metadata reader, TagLib and a plain JUCE reader, then
 * hand the samples to CabinetIRChecks, which is itself tested on deliberately spoiled copies of
 * one response. The install tests run the script as a child process and compare what it leaves on
 * disk with the committed files.
 */
#include "Common/Directories.h"
#include "Library/MetadataReader.h"
#include "Support/TestSupport.h"

#include "CabinetIRChecks.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <vector>

namespace DemoIRPackTestsFile
{
namespace
{
using namespace VARO::Test;

const juce::String packName = "Tarnel Digital Demo IR Pack";

juce::File repositoryRoot()
{
    return juce::File(VARO_SOURCE_DIR);
}

juce::File committedPack()
{
    return repositoryRoot().getChildFile("Content/IRs").getChildFile(packName);
}

juce::File installScript()
{
    return repositoryRoot().getChildFile("scripts/install-demo-pack.sh");
}

// Sorting makes index picks such as files[0] and installed[1] name the same files on every run,
// since directory order is up to the file system.
juce::Array<juce::File> packFiles(const juce::File& folder)
{
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.wav");
    files.sort();
    return files;
}

// An unreadable, empty or non-mono file gives an empty vector instead of an error, so a caller has
// to compare the size with the length it expects.
std::vector<double> readSamples(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream; passing true also has the stream deleted when the format
    // cannot open it.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels != 1)
        return {};

    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(1, length);
    if (!reader->read(&buffer, 0, length, 0, true, false))
        return {};

    return std::vector<double>(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
}

juce::String titleTag(const juce::File& file)
{
    TagLib::FileRef ref(file.getFullPathName().toRawUTF8(), false);
    if (ref.isNull() || ref.tag() == nullptr)
        return {};
    // toCString(true) gives UTF-8 to match fromUTF8; the default is Latin-1 and would spoil a
    // title outside ASCII.
    return juce::String::fromUTF8(ref.tag()->title().toCString(true));
}

struct ScriptRun
{
    // Stays -1 when the process does not start or does not end in time, which no exit status of 0
    // to 255 can be mistaken for.
    int exitCode = -1;
    juce::String output;
};

// Runs the install script without a shell in between, with the destination overridden (an empty
// destination runs it with the override removed).
ScriptRun runInstallScript(const juce::String& destination, const juce::StringArray& extraArguments = {})
{
    // env sets or unsets the variable for the child alone, so the environment of the tests stays
    // as it was.
    juce::StringArray command{"/usr/bin/env"};
    if (destination.isEmpty())
        command.addArray({"-u", "VARO_DEMO_PACK_DIR"});
    else
        command.add("VARO_DEMO_PACK_DIR=" + destination);
    command.addArray({"/bin/bash", installScript().getFullPathName()});
    command.addArray(extraArguments);

    juce::ChildProcess process;
    ScriptRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // The output is read to its end before the wait, because a script blocked on a full pipe would
    // never finish. The 60 s limit therefore starts only once the output has ended.
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

TEST(DemoIRPack, EveryCommittedIRIsATaggedCabinetResponseThatPassesItsChecks)
{
    const auto files = packFiles(committedPack());
    // Without a lower bound an empty folder would let the loop below pass with nothing checked.
    ASSERT_GE(files.size(), 20) << committedPack().getFullPathName();

    MetadataReader reader;

    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName().toStdString());

        const auto record = reader.readFile(file);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->sampleRate, 48000.0);
        EXPECT_EQ(record->bitDepth, 24);
        EXPECT_EQ(record->numChannels, 1);
        EXPECT_EQ(record->creator, "Tarnel Digital");
        EXPECT_EQ(record->collection, packName);
        EXPECT_EQ(titleTag(file), file.getFileNameWithoutExtension());

        // Named like a pack: cabinet, speaker and back, then microphone, position and distance.
        const std::regex packStyle(R"(\d{3} \S+ (Closed|Open|Ported) - \S+ \S+( \S+)? \d+(in|ft))");
        // The whole name has to match: "212 Alpha Open - Ribbon Cap Edge 3in" does, with "Edge" as
        // the optional word, while a distance without its unit does not.
        EXPECT_TRUE(std::regex_match(file.getFileNameWithoutExtension().toStdString(), packStyle));

        const auto samples = readSamples(file);
        ASSERT_EQ(static_cast<juce::int64>(samples.size()), record->lengthSamples);

        const auto report = CabinetIRChecks::check(samples, record->sampleRate);
        for (const auto& failure : report.failures)
            ADD_FAILURE() << failure << " (" << report.summary() << ")";
    }
}

// The checks themselves must catch what they claim to: a response that is fine, and the same
// response broken in one way at a time.
TEST(DemoIRPack, ChecksRefuseResponsesThatAreNotCabinetLike)
{
    const auto files = packFiles(committedPack());
    ASSERT_FALSE(files.isEmpty());
    const auto good = readSamples(files[0]);
    // The untouched response has to pass first, or a failure below might not come from the change
    // made to it.
    ASSERT_TRUE(CabinetIRChecks::check(good, 48000.0).passed());

    // Scaling by 0.9 leaves headroom for the offset: a full-scale 1.0 becomes 0.901, so nothing
    // clips.
    auto withDc = good;
    for (auto& s : withDc)
        s = s * 0.9 + 0.001;

    auto clipped = good;
    for (auto& s : clipped)
        s = juce::jlimit(-1.0, 1.0, s * 4.0);

    auto fullBand = good; // a click on top reaches far past 7 kHz and does not roll off
    fullBand[fullBand.size() / 10] += 0.5;

    auto undecayed = good; // a steady tone to the very end
    for (size_t i = 0; i < undecayed.size(); ++i)
        undecayed[i] += 0.02 * std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * double(i) / 48000.0);

    auto boomy = good; // a 40 Hz resonance far louder than the cabinet's own low end
    for (size_t i = 0; i < boomy.size(); ++i)
    {
        const auto t = double(i) / 48000.0;
        boomy[i] = boomy[i] * 0.5 +
                   0.4 * std::sin(2.0 * juce::MathConstants<double>::pi * 40.0 * t) * std::exp(-t / 0.03);
    }

    auto tooLong = good;
    // 28800 samples are 0.6 s at 48 kHz; a shorter response is padded with silence, so only its
    // length changes.
    tooLong.resize(48000 * 6 / 10, 0.0);

    const struct
    {
        const char* name;
        const std::vector<double>& samples;
        const char* expected;
    } cases[] = {
        {"DC", withDc, "DC"},
        {"clipped", clipped, "clipping"},
        {"full band", fullBand, "roll-off"},
        {"undecayed", undecayed, "decayed"},
        {"boomy", boomy, "60 Hz"},
        {"too long", tooLong, "length"},
    };

    for (const auto& c : cases)
    {
        const auto report = CabinetIRChecks::check(c.samples, 48000.0);
        juce::String all;
        for (const auto& failure : report.failures)
            all << failure << "; ";
        // One change may upset several checks, so it is enough that the expected word appears
        // among the joined failures.
        EXPECT_TRUE(all.contains(c.expected)) << c.name << ": " << all;
    }
}

TEST(DemoIRPack, SetupInstallsThePackWhereTheLibraryLooksForIt)
{
    // The empty destination removes any override set in the developer's shell, so the script has
    // to answer with its own default path.
    const auto run = runInstallScript({}, {"--destination"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.trim(), Directories::getDemoPackDir().getFullPathName());
}

TEST(DemoIRPack, InstallCopiesThePackOnceAndRepairsWhatChanged)
{
    TemporaryFolder folder;
    // Nothing here creates this path, so the script has to make the parent folders itself and cope
    // with the spaces in their names.
    const auto destination = folder.getChildFile("opt/Tarnel Digital/VARO Studio").getChildFile(packName);
    const auto sources = packFiles(committedPack());
    ASSERT_GE(sources.size(), 20);

    const auto first = runInstallScript(destination.getFullPathName());
    ASSERT_EQ(first.exitCode, 0) << first.output;

    const auto installed = packFiles(destination);
    ASSERT_EQ(installed.size(), sources.size());
    for (const auto& source : sources)
        EXPECT_TRUE(destination.getChildFile(source.getFileName()).hasIdenticalContentTo(source))
            << source.getFileName();

    // Backdate everything so that any rewrite would show.
    const juce::Time longAgo(2001, 0, 1, 0, 0);
    for (const auto& file : installed)
        ASSERT_TRUE(file.setLastModificationTime(longAgo));

    const auto second = runInstallScript(destination.getFullPathName());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.output.isEmpty()) << second.output;
    for (const auto& file : installed)
        EXPECT_EQ(file.getLastModificationTime(), longAgo) << file.getFileName();

    // A damaged file and a missing one are put back; the rest stays untouched.
    const auto damaged = installed[0];
    const auto removed = installed[1];
    ASSERT_TRUE(damaged.replaceWithText("not audio"));
    ASSERT_TRUE(removed.deleteFile());

    const auto third = runInstallScript(destination.getFullPathName());
    EXPECT_EQ(third.exitCode, 0) << third.output;
    // The space after the 2 keeps a count such as 20 from matching.
    EXPECT_TRUE(third.output.contains("Installed 2 ")) << third.output;
    EXPECT_TRUE(damaged.hasIdenticalContentTo(committedPack().getChildFile(damaged.getFileName())));
    EXPECT_TRUE(removed.hasIdenticalContentTo(committedPack().getChildFile(removed.getFileName())));
    for (int i = 2; i < installed.size(); ++i)
        EXPECT_EQ(installed[i].getLastModificationTime(), longAgo) << installed[i].getFileName();
}
} // namespace
} // namespace DemoIRPackTestsFile
