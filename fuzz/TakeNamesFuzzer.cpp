// Names typed for a recorded take in the save-recording dialog. The input is the typed text; the
// take is kept under it in a folder of the harness's own. Any broken rule of the kept name is a
// fault: the take stays a plain ".wav" file directly inside its folder, visible, short enough for
// the file system, and no other file is replaced.

#include "FuzzSupport.h"

#include "Common/RecordingNames.h"
#include "td_base/UntrustedXml.h"

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const juce::File& folder()
{
    static const juce::File dir = []
    {
        auto made = juce::File::getSpecialLocation(juce::File::tempDirectory)
                        .getChildFile("VAROTakeNamesFuzz-" + juce::String(juce::Time::currentTimeMillis()))
                        .getChildFile("_Riff ideas");
        made.createDirectory();
        return made;
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();
    const auto* chars = reinterpret_cast<const char*>(data);
    // The dialog's editor holds whole characters only.
    if (!UntrustedXml::isValidUtf8(chars, size))
        return 0;
    const auto typed = juce::String::fromUTF8(chars, static_cast<int>(size));

    const auto stem = RecordingNames::keptStem(typed);
    check(stem.getNumBytesAsUTF8() <= static_cast<size_t>(RecordingNames::maxStemBytes));
    check(!stem.containsAnyOf("/\\\\"));
    check(!stem.startsWithChar('.') && !stem.endsWithChar('.'));
    check(stem == stem.trim());
    for (auto c : stem)
        check(c >= 0x20 && c != 0x7f);
    check(RecordingNames::keptStem(stem + RecordingNames::extension) == stem);

    // The take and a file already kept under the name, which must survive.
    const auto& dir = folder();
    const auto take = dir.getChildFile("unsaved recording 2024-03-07 18-05-09.wav");
    check(take.replaceWithText("take"));
    const auto earlier = stem.isNotEmpty() ? RecordingNames::candidate(dir, stem, 1) : juce::File();
    if (earlier != juce::File() && earlier != take)
        check(earlier.replaceWithText("earlier"));

    const auto kept = RecordingNames::keepTake(take, typed, 4);
    if (stem.isEmpty())
        check(kept == juce::File() && take.existsAsFile());
    if (kept != juce::File())
    {
        check(kept.getParentDirectory() == dir);
        check(kept.getFileName().endsWith(RecordingNames::extension));
        check(!kept.getFileName().endsWith(juce::String(RecordingNames::extension) +
                                           RecordingNames::extension) ||
              stem.endsWithIgnoreCase(RecordingNames::extension));
        check(kept.getFileName().getNumBytesAsUTF8() <= 255);
        check(kept.loadFileAsString() == "take");
        check(kept == take || !take.exists());
    }
    if (earlier != juce::File() && earlier != take)
        check(earlier.loadFileAsString() == "earlier");

    for (const auto& entry : juce::RangedDirectoryIterator(
             dir, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        entry.getFile().deleteRecursively();
    return 0;
}
