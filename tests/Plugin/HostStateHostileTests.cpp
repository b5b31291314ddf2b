/*
 * Feeds malformed, oversized and misleading project blobs to the state restore and checks what is
 * refused, what is kept and what is reported. Most tests build XML text with the helpers and call
 * parseAndRestore, which runs HostState::parse and, if that gave a document, HostState::restore,
 * and returns their counters at once. Others go through setStateInformation as a host does; there
 * the outcome and the error messages arrive through the message loop, so the tests pump it before
 * they check. The last test goes the other way and shows that a project at the limits still loads
 * whole.
 */
#include "Common/XmlWriting.h"
#include "IR/ContentHash.h"
#include "IR/HostileAudio.h"
#include "IR/IREncoding.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/HangWatch.h"
#include "Support/TestSupport.h"
#include "td_base/IRLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>

namespace HostStateHostileTestsFile
{
// Project blobs as an attacker would write them. Each is refused or bounded; what a restore did is
// read from its counters (IRs decoded, bytes allocated for their samples, slot trees passed over),
// never from how long it took. A hang is caught by the test runner's time-out.
namespace
{
// Sample 0 of channel 0 is exactly scale, since exp(0) is 1. A second channel is inverted at half
// the level, so swapped or mixed channels show: a scale of 0.5 starts at 0.5 and -0.25.
juce::AudioBuffer<float> decayingIr(int channels, int numSamples, float scale)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(c, i,
                             scale * std::exp(-0.01f * static_cast<float>(i)) * (c == 0 ? 1.0f : -0.5f));
    return buffer;
}

// The index is text so that a test can pass numbers that no slot has or that overflow. Path,
// digest and data are independent arguments and may contradict each other, and XmlElement does the
// escaping.
juce::String slotXml(const juce::String& index, const juce::String& name, const juce::String& path,
                     const juce::String& digest, const juce::String& data)
{
    juce::XmlElement slot(ImpulseState::ImpulseId.toString());
    slot.setAttribute(ImpulseState::IndexId, index);
    auto* info = slot.createNewChildElement(ImpulseState::InfoId.toString());
    info->setAttribute(ImpulseState::NameId, name);
    info->setAttribute(ImpulseState::FilepathId, path);
    info->setAttribute(ImpulseState::FilepathHashId, digest);
    info->setAttribute(ImpulseState::ImpulseDataId, data);
    return XmlWriting::toSingleLine(slot);
}

// Both arguments are pasted in as they are, so they must already be XML. rest follows IMPULSES as
// a sibling, which is where the audition slot goes.
juce::String blobWithSlots(const juce::String& slots, const juce::String& rest = {})
{
    return "<PluginState><IMPULSES>" + slots + "</IMPULSES>" + rest + "</PluginState>";
}

// Each entity after a0 holds ten references to the one before it. a0 is 10 characters, a1 is 100,
// and a9 would be 10^10 if expanded, from a blob of less than a kilobyte. The Width attribute asks
// for a9.
juce::String nestedEntities()
{
    juce::String doctype = "<!DOCTYPE PluginState [<!ENTITY a0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
    {
        const auto reference = "&a" + juce::String(i - 1) + ";";
        doctype << "<!ENTITY a" << i << " \"" << juce::String::repeatedString(reference, 10) << "\">";
    }
    return doctype + "]><PluginState><EditorSize Width=\"&a9;\" Height=\"1\"/></PluginState>";
}

// The bytes the decoded samples of an IR take: 32-bit floats, counted here rather than by the helper the
// restore itself counts with.
constexpr std::int64_t samplesBytes(int channels, std::int64_t samples)
{
    // The cast comes first so that the product is computed in 64 bits. Two channels of 4000
    // samples give 32000 bytes.
    return static_cast<std::int64_t>(channels) * samples * 4;
}

// What parse and restore reported. If parse gives no document the report keeps its defaults, so a
// refused blob is expected to show zero for the restore counters.
struct Outcome
{
    bool parsed = false;
    juce::String error;
    int numbersRefused = 0;
    HostState::RestoreReport report;
};

Outcome parseAndRestore(PluginProcessor& target, const void* data, size_t size,
                        std::int64_t budget = IRLimits::restoreBudgetBytes)
{
    Outcome outcome;
    auto parsed = HostState::parse(data, size);
    // Copied whether or not there is a document, since a refused blob is judged by its error.
    outcome.error = parsed.error;
    outcome.numbersRefused = parsed.numbersRefused;
    if (parsed.document != nullptr)
    {
        outcome.parsed = true;
        outcome.report = HostState::restore(target, *parsed.document, budget);
    }
    return outcome;
}

Outcome parseAndRestore(PluginProcessor& target, const juce::String& blob,
                        std::int64_t budget = IRLimits::restoreBudgetBytes)
{
    return parseAndRestore(target, blob.toRawUTF8(), blob.getNumBytesAsUTF8(), budget);
}

// Gives the normalised value between 0 and 1. The id must name an existing parameter.
float parameterValue(PluginProcessor& processor, const juce::String& id)
{
    return processor.getApplicationState().getParameterState().getParameter(id)->getValue();
}

TEST(HostStateHostileBlobs, EachIsRefusedOrBoundedWithAReason)
{
    const auto irText = IREncoding::encodeBufferToBase64(decayingIr(1, 256, 0.5f), 48000.0);
    const auto irBytes = samplesBytes(1, 256);
    const auto digest = ContentHash::hashPath("/irs/A.wav");

    juce::MemoryOutputStream manyChildrenText;
    // All 5000 claim slot 0 with the same digest but different names and paths. One is taken, so
    // 4999 are counted as ignored.
    for (int i = 0; i < 5000; ++i)
        manyChildrenText << slotXml("0", "Copy " + juce::String(i) + ".wav",
                                    "/irs/A" + juce::String(i) + ".wav", digest, irText);

    const auto manyChildren = manyChildrenText.toString();
    // Half a million elements are opened and none is closed. A parser that recursed for each level
    // without a limit would run out of stack.
    const auto deepNesting = "<PluginState>" + juce::String::repeatedString("<a>", 500000);

    const auto bytesOf = [](const juce::String& text)
    {
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    const struct
    {
        const char* name;
        // Raw bytes rather than a String, so a row can hold broken UTF-8: the cut blob's 17 bytes
        // end on 0xE2, the first byte of a three-byte sequence.
        juce::MemoryBlock blob;
        bool parsed;
        int irsDecoded;
        std::int64_t bytesDecoded;
        int elementsIgnored;
        // Counted apart from ignored elements: 7 is a readable number with no such slot, so it is
        // ignored but not refused, while 99999999999 does not fit 32 bits and counts in both.
        int numbersRefused;
    } cases[] = {
        {"nested internal entities", bytesOf(nestedEntities()), false, 0, 0, 0, 0},
        {"deep nesting", bytesOf(deepNesting), false, 0, 0, 0, 0},
        {"cut UTF-8", juce::MemoryBlock("<PluginState a=\"\xe2\x82", 17), false, 0, 0, 0, 0},
        {"5000 IMPULSES children", bytesOf(blobWithSlots(manyChildren)), true, 1, irBytes, 4999, 0},
        {"an Index of 7", bytesOf(blobWithSlots(slotXml("7", "Seven.wav", "/irs/7.wav", digest, irText))),
         true, 0, 0, 1, 0},
        {"an Index that overflows",
         bytesOf(blobWithSlots(slotXml("99999999999", "Big.wav", "/irs/B.wav", digest, irText))), true, 0, 0,
         1, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each row, so that nothing restored by one blob is seen by the next.
        PluginProcessor target;
        const auto outcome = parseAndRestore(target, c.blob.getData(), c.blob.getSize());
        EXPECT_EQ(outcome.parsed, c.parsed);
        if (!c.parsed)
            EXPECT_TRUE(outcome.error.isNotEmpty());
        EXPECT_EQ(outcome.report.irsDecoded, c.irsDecoded);
        EXPECT_EQ(outcome.report.bytesDecoded, c.bytesDecoded);
        EXPECT_EQ(outcome.report.elementsIgnored, c.elementsIgnored);
        EXPECT_EQ(outcome.numbersRefused, c.numbersRefused);
        // None of the blobs may set a window size, not even the one that carries an EditorSize
        // element.
        EXPECT_EQ(target.getApplicationState().getWindowSize(), std::make_pair(0, 0));
        // Starts at 1 because the blob with 5000 children rightly fills slot 0.
        for (int slot = 1; slot < ImpulseState::numSlots; ++slot)
            EXPECT_FALSE(target.getApplicationState().getSlot(slot).hasIr()) << slot;
    }
}

TEST(HostStateHostileBlobs, DecodedAudioBeyondTheBudgetIsRefusedBeforeItIsAllocated)
{
    const auto irText = IREncoding::encodeBufferToBase64(decayingIr(2, 4000, 0.5f), 48000.0);
    const auto irBytes = samplesBytes(2, 4000);

    juce::String slots;
    for (int i = 0; i < ImpulseState::numSlots; ++i)
        slots << slotXml(juce::String(i), "Slot" + juce::String(i) + ".wav",
                         "/irs/" + juce::String(i) + ".wav",
                         ContentHash::hashPath("/irs/" + juce::String(i) + ".wav"), irText);

    PluginProcessor target;
    // One IR takes 32000 bytes, so the budget is 80000: two IRs use 64000, and a third would need
    // 96000.
    const auto outcome = parseAndRestore(target, blobWithSlots(slots), irBytes * 2 + irBytes / 2);
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.report.irsDecoded, 2);
    EXPECT_EQ(outcome.report.bytesDecoded, irBytes * 2);
    // The remaining 16000 bytes fit none of the later IRs either, so slots 2, 3 and 4 are refused,
    // with slot 2 first.
    ASSERT_EQ(outcome.report.refusals.size(), 3);
    EXPECT_TRUE(outcome.report.refusals[0].startsWith("Slot2.wav: "));
    EXPECT_TRUE(outcome.report.refusals[0].contains("memory")) << outcome.report.refusals[0];

    auto& app = target.getApplicationState();
    EXPECT_TRUE(app.getSlot(1).hasIr());
    EXPECT_FALSE(app.getSlot(2).hasIr());
    // The refused slot is not just empty: it carries the unavailable mark.
    EXPECT_TRUE(static_cast<bool>(app.getSlot(2).getInfo()[IRPropertyIds::UnavailableId]));
}

TEST(HostStateHostileBlobs, NumbersNoReaderCanHoldAreRefused)
{
    PluginProcessor target;
    // Read before the restore, because a refused value has to leave the parameter where it was.
    const auto inputBefore = parameterValue(target, "input");
    const auto outputBefore = parameterValue(target, "output");
    const auto enabledBefore = parameterValue(target, "enabled");

    // The numbers fail in several ways: an exponent past the range of double, not-a-number, 1e300
    // that fits a double but not a float, an infinity, integers past 32 bits. In JUCE's base-64
    // form the number before the dot is the byte count, so 2000000000.A announces two billion
    // bytes and supplies one character.
    const auto outcome = parseAndRestore(
        target, "<PluginState><Parameters><PARAMETERS>"
                "<PARAM id=\"input\" value=\"1e3089994030\"/><PARAM id=\"output\" value=\"nan\"/>"
                "<PARAM id=\"enabled\" value=\"1e300\"/><PARAM id=\"autoalign\" value=\"-inf\"/>"
                "</PARAMETERS></Parameters>"
                "<IMPULSES Selected=\"99999999999\" base64:Blob=\"2000000000.A\"/>"
                "<EditorSize Width=\"1e3089994030\" Height=\"400\"/>"
                "<BrowsingState viewMode=\"99999999999\"/></PluginState>");
    ASSERT_TRUE(outcome.parsed) << outcome.error;
    // Four parameter entries, "Selected", the base-64 attribute, "Width" and "viewMode".
    EXPECT_EQ(outcome.numbersRefused, 8);

    for (const auto& [id, before] : {std::pair{"input", inputBefore}, std::pair{"output", outputBefore},
                                     std::pair{"enabled", enabledBefore}})
    {
        const auto value = parameterValue(target, id);
        EXPECT_TRUE(std::isfinite(value)) << id;
        EXPECT_FLOAT_EQ(value, before) << id;
    }
    auto& app = target.getApplicationState();
    // A good Height does not help when Width was refused: the window size stays unset as a pair.
    EXPECT_EQ(app.getWindowSize(), std::make_pair(0, 0));
    // JUCE strips the base64: prefix from the attribute name, so a decoded attribute would show up
    // as Blob.
    EXPECT_FALSE(app.getImpulses().hasProperty("Blob"));
    EXPECT_EQ(static_cast<int>(app.getRuntime().getProperty(ApplicationState::LibraryViewModeId, 0)), 0);
}

// A project names the folder in view and the chosen folder: they are taken only when they are a
// library root or lie below one at a "/" (the text compared case-sensitively), never elsewhere.
TEST(HostStateHostileBlobs, BrowsedFoldersOutsideTheLibraryAreNotRestored)
{
    VARO::Test::TemporaryFolder folder;
    const auto root = folder.getChildFile("IRs");
    ASSERT_TRUE(root.getChildFile("4x12").createDirectory());
    const auto r = root.getFullPathName();

    struct Case
    {
        juce::String selected, shown;
        bool taken;
    };
    // Rows three and four start with the text of the root yet lie elsewhere: one continues the
    // folder name with an x, the other climbs out through two parent steps. The upper-case row
    // would name the same folder on a file system that ignores case and is still refused.
    const Case cases[] = {
        {"fsr-" + r, r, true},
        {"fs-" + r + "/4x12", r + "/4x12", true},
        {"fs-" + r + "x/4x12", r + "x/4x12", false},
        {"fs-" + r + "/../..", r + "/../..", false},
        {"fs-" + r.toUpperCase(), r.toUpperCase(), false},
        {"fsr-/etc", "/etc", false},
        {"fsr-/", "/", false},
        {"root-ROOT", "relative/IRs", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        PluginProcessor target;
        auto& app = target.getApplicationState();
        app.addLibraryRootDir(root);
        const auto xml = "<PluginState><BrowsingState selectedFolder=\"" + c.selected +
                         "\" displayedDirectory=\"" + c.shown + "\"/></PluginState>";
        const auto outcome = parseAndRestore(target, xml);
        ASSERT_TRUE(outcome.parsed) << outcome.error;
        EXPECT_EQ(app.librarySelectedItem().get(), c.taken ? c.selected : juce::String());
        // The File is built for taken rows only; JUCE expects an absolute path, which the last row
        // does not have.
        EXPECT_EQ(app.displayedDirectory().get(), c.taken ? juce::File(c.shown) : juce::File());
        app.removeLibraryRootDir(root);
    }
}

TEST(HostStateHostileBlobs, AProcessorRefusesAHostileBlobWithoutChangingAnything)
{
    PluginProcessor target;
    juce::StringArray messages;
    target.getApplicationState().onErrorMessage = [&](const juce::String& message)
    {
        messages.add(message);
    };
    // The whole state as a host would save it, and every parameter as the host sees it.
    const auto wholeState = [&target]
    {
        juce::MemoryBlock saved;
        target.getStateInformation(saved);
        juce::String text = saved.toString();
        // Parameter values are appended to the saved text, so a change that reaches one but not
        // the other still shows.
        for (auto* parameter : target.getParameters())
            text << "\n" << parameter->getName(64) << "=" << parameter->getValue();
        return text;
    };
    // A size other than the initial 0 by 0, so that a reset would be noticed.
    target.getApplicationState().setWindowSize(900, 600);
    // Pending updates are delivered first; otherwise they could land between the two snapshots and
    // look like an effect of the blob.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto before = wholeState();
    ASSERT_TRUE(before.contains("<EditorSize Width=\"900\" Height=\"600\""));

    const auto blob = nestedEntities();
    target.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !messages.isEmpty(); }));
    // Run once more after the first message, so that a second one would be counted.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(target.getApplicationState().getWindowSize(), std::make_pair(900, 600));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("The state saved with this project could not be read: "));
    EXPECT_EQ(wholeState(), before);

    // An empty blob is what hosts send for a new project: nothing to report, nothing changed.
    target.setStateInformation("", 0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(wholeState(), before);
}

TEST(HostStateHostileBlobs, TextBetweenElementsIsDroppedAndTheProjectStillRestores)
{
    // Text mixed with elements used to reach JUCE's single-line writer, which dereferences a null
    // new-line string for every element after a text node: a crashed host.
    const auto irText = IREncoding::encodeBufferToBase64(decayingIr(1, 64, 0.5f), 48000.0);
    const auto slot =
        slotXml("2", "Mixed.wav", "/irs/Mixed.wav", ContentHash::hashPath("/irs/Mixed.wav"), irText);
    // Text stands in four places: before IMPULSES, inside it on both sides of the slot, and after
    // it.
    const auto blob = "<PluginState>text<IMPULSES>2" + slot + "more</IMPULSES>tail</PluginState>";

    PluginProcessor target;
    juce::StringArray messages;
    target.getApplicationState().onErrorMessage = [&](const juce::String& message)
    {
        messages.add(message);
    };
    target.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));

    // Until the restore is applied a save returns what was restored, with the text gone.
    juce::MemoryBlock pending;
    target.getStateInformation(pending);
    // Searched with its brackets, because a bare 2 also occurs in the slot's Index.
    EXPECT_FALSE(pending.toString().contains(">2<"));
    EXPECT_FALSE(pending.toString().contains("more"));

    auto& restored = target.getApplicationState().getSlot(2);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return restored.getCurrentIR() != nullptr; }));
    EXPECT_EQ(restored.getInfo()[ImpulseState::NameId].toString(), "Mixed.wav");
    EXPECT_TRUE(messages.isEmpty()) << messages.joinIntoString("\n");

    juce::MemoryBlock saved;
    target.getStateInformation(saved);
    // The state saved after the restore has to be readable again, with its IMPULSES element.
    const auto parsed = HostState::parse(saved.getData(), saved.getSize());
    ASSERT_NE(parsed.document, nullptr) << parsed.error;
    EXPECT_NE(parsed.document->getChildByName(ApplicationState::ImpulsesId.toString()), nullptr);
}

TEST(HostStateHostileBlobs, EmbeddedAudioWithoutAPathIsKeyedByItsOwnAudio)
{
    // Another instance plays audio cached under some digest; a project without a path claims it.
    PluginProcessor victim;
    auto victimAudio = decayingIr(1, 128, 0.9f);
    // Taken before the buffer is moved into the cache, since a moved-from buffer can no longer be
    // relied on for hashing.
    const auto victimDigest = ContentHash::hashDecodedAudio(victimAudio, 48000.0);
    const auto before = victim.irCache->put(victimDigest, std::move(victimAudio), 48000.0);

    const auto forged = decayingIr(1, 128, 0.1f);
    PluginProcessor target;
    // The slot gives no path and claims the digest of the louder audio, while its data holds the
    // quiet one.
    const auto outcome =
        parseAndRestore(target, blobWithSlots(slotXml("3", "Forged.wav", "", victimDigest,
                                                      IREncoding::encodeBufferToBase64(forged, 48000.0))));
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.report.irsDecoded, 1);
    // The cache entry under the claimed digest must still be the one that put returned, not a
    // replacement under the same key.
    EXPECT_EQ(victim.irCache->get(victimDigest), before);

    auto& slot = target.getApplicationState().getSlot(3);
    const auto ownDigest = ContentHash::hashDecodedAudio(forged, 48000.0);
    EXPECT_NE(ownDigest, victimDigest);
    EXPECT_EQ(slot.getInfo()[ImpulseState::FilepathHashId].toString(), ownDigest);
    ASSERT_NE(slot.getCurrentIR(), nullptr);
    // The first sample tells the two IRs apart: 0.1 here against 0.9 in the other.
    EXPECT_EQ(slot.getCurrentIR()->buffer.getSample(0, 0), forged.getSample(0, 0));
}

// A project whose slot 2 embeds a damaged WAV that libsndfile 1.2.0 never returns from opening,
// restored as a host restores it: the host's call returns, slot 2 is left empty and marked
// unavailable with the reason shown to the user, and slots 1 and 3 hold what was saved.
TEST(HostStateHostileBlobs, AnEmbeddedIRThatHangsItsDecoderIsRefusedAsDamaged)
{
    const VARO::Test::HangWatch watch("Restoring a project that embeds a damaged IR");
    const auto first = decayingIr(1, 256, 0.5f);
    const auto third = decayingIr(2, 128, 0.25f);
    const auto slot = [](int index, const juce::String& name, const juce::String& data)
    {
        const auto path = "/irs/" + name;
        return slotXml(juce::String(index), name, path, ContentHash::hashPath(path), data);
    };
    // The damaged slot sits between two good ones, which shows that a refusal stops neither the
    // slot before nor the slot after it.
    const auto blob = blobWithSlots(
        slot(1, "First.wav", IREncoding::encodeBufferToBase64(first, 48000.0)) +
        slot(2, "Damaged.wav", VARO::Test::HostileAudio::wavWithOverrunningInfoChunk().toBase64Encoding()) +
        slot(3, "Third.wav", IREncoding::encodeBufferToBase64(third, 48000.0)));

    PluginProcessor target;
    auto& app = target.getApplicationState();
    juce::StringArray messages;
    app.onErrorMessage = [&](const juce::String& message)
    {
        messages.add(message);
    };
    target.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));
    // Waits for three results at once, since the message and the two IRs need not arrive in the
    // same turn.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            return !messages.isEmpty() && app.getSlot(1).getCurrentIR() != nullptr &&
                   app.getSlot(3).getCurrentIR() != nullptr;
        }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    ASSERT_EQ(messages.size(), 1) << messages.joinIntoString("\n");
    EXPECT_EQ(messages[0], "Some IRs saved with this project could not be restored:\n"
                           "Damaged.wav: The embedded IR audio is damaged: its information chunk runs past "
                           "the end of the file.");
    const auto& damaged = app.getSlot(2);
    EXPECT_FALSE(damaged.hasIr());
    EXPECT_EQ(damaged.getCurrentIR(), nullptr);
    EXPECT_TRUE(static_cast<bool>(damaged.getInfo()[IRPropertyIds::UnavailableId]));
    // The name is not kept in the slot; the message above is where the user sees it.
    EXPECT_EQ(damaged.getInfo()[ImpulseState::NameId].toString(), "");

    for (const auto& [index, name, saved] :
         {std::tuple{1, "First.wav", &first}, std::tuple{3, "Third.wav", &third}})
    {
        SCOPED_TRACE(name);
        const auto& restored = app.getSlot(index);
        EXPECT_EQ(restored.getInfo()[ImpulseState::NameId].toString(), name);
        EXPECT_FALSE(static_cast<bool>(restored.getInfo()[IRPropertyIds::UnavailableId]));
        const auto ir = restored.getCurrentIR();
        ASSERT_NE(ir, nullptr);
        ASSERT_EQ(ir->buffer.getNumChannels(), saved->getNumChannels());
        ASSERT_EQ(ir->buffer.getNumSamples(), saved->getNumSamples());
        // Compared exactly, since the encoding must carry the float samples without loss.
        for (int c = 0; c < saved->getNumChannels(); ++c)
            for (int i = 0; i < saved->getNumSamples(); ++i)
                ASSERT_EQ(ir->buffer.getSample(c, i), saved->getSample(c, i)) << c << ", " << i;
    }
}

TEST(HostStateLimits, TheLargestLegitimateProjectStillLoads)
{
    // Every slot and the audition slot hold an IR as long as the limits allow, in two channels. The
    // whole project goes through the restore at the lowest rate (so the engines stay quick to build);
    // at the highest rate the sizes are what matter: the blob must fit its cap and the last IR must
    // still fit the budget left after the other five.
    const auto lengthAt = [](double rate)
    {
        // The cast drops the fraction, so the length does not pass the limit.
        return static_cast<int>(IRLimits::maxLengthSeconds * rate);
    };
    const auto irAt = [&](double rate)
    {
        juce::AudioBuffer<float> ir(IRLimits::maxChannels, lengthAt(rate));
        ir.clear();
        // A pulse every 997 samples keeps the IR from being silent while most of it stays zero.
        for (int c = 0; c < ir.getNumChannels(); ++c)
            for (int i = 0; i < ir.getNumSamples(); i += 997)
                ir.setSample(c, i, 0.25f);
        return ir;
    };

    // The slots share the same encoded audio, but each has its own path and digest, so no IR can
    // stand in for another by key.
    const auto projectWith = [](const juce::String& text)
    {
        juce::MemoryOutputStream slots;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
        {
            const auto path = "/irs/Long" + juce::String(i) + ".wav";
            slots << slotXml(juce::String(i), "Long" + juce::String(i) + ".wav", path,
                             ContentHash::hashPath(path), text);
        }
        const auto audition = "<AuditionSlot>" +
                              slotXml("0", "Audition.wav", "/irs/Audition.wav",
                                      ContentHash::hashPath("/irs/Audition.wav"), text) +
                              "</AuditionSlot>";
        return blobWithSlots(slots.toString(), audition);
    };

    {
        SCOPED_TRACE("highest rate");
        const auto text =
            IREncoding::encodeBufferToBase64(irAt(IRLimits::maxSampleRate), IRLimits::maxSampleRate);
        ASSERT_TRUE(text.isNotEmpty());
        EXPECT_LE(static_cast<std::int64_t>(text.getNumBytesAsUTF8()), IRLimits::maxSavedTextBytes);
        // One encoded IR multiplied by the count stands for the whole blob, which is not built at
        // this rate.
        EXPECT_LE(IRLimits::numIRsPerState * static_cast<std::int64_t>(text.getNumBytesAsUTF8()) +
                      IRLimits::documentOverheadBytes,
                  IRLimits::maxBlobBytes);

        const auto oneIr = samplesBytes(IRLimits::maxChannels, lengthAt(IRLimits::maxSampleRate));
        // The last IR is the tightest case: it gets what the others leave of the budget, and
        // decoding must succeed within exactly that.
        const auto leftForTheLast = IRLimits::restoreBudgetBytes - (IRLimits::numIRsPerState - 1) * oneIr;
        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        const auto result = IREncoding::decodeBase64ToBuffer(text, decoded, rate, leftForTheLast);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(decoded.getNumSamples(), lengthAt(IRLimits::maxSampleRate));
        EXPECT_LE(IRLimits::numIRsPerState * oneIr, IRLimits::cacheBudgetBytes);
    }

    SCOPED_TRACE("lowest rate, whole restore");
    const auto numSamples = lengthAt(IRLimits::minSampleRate);
    const auto blob =
        projectWith(IREncoding::encodeBufferToBase64(irAt(IRLimits::minSampleRate), IRLimits::minSampleRate));
    PluginProcessor target;
    const auto outcome = parseAndRestore(target, blob);
    ASSERT_TRUE(outcome.parsed) << outcome.error;
    EXPECT_TRUE(outcome.report.refusals.isEmpty()) << outcome.report.refusals.joinIntoString("\n");
    // The slots and the audition slot together make up numIRsPerState.
    EXPECT_EQ(outcome.report.irsDecoded, IRLimits::numIRsPerState);
    EXPECT_EQ(outcome.report.elementsIgnored, 0);
    EXPECT_EQ(outcome.report.bytesDecoded,
              IRLimits::numIRsPerState * samplesBytes(IRLimits::maxChannels, numSamples));
    auto& app = target.getApplicationState();
    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        ASSERT_NE(app.getSlot(i).getCurrentIR(), nullptr) << i;
        EXPECT_EQ(app.getSlot(i).getCurrentIR()->buffer.getNumSamples(), numSamples);
    }
    ASSERT_NE(app.getAuditionSlot().getCurrentIR(), nullptr);
}
} // namespace
} // namespace HostStateHostileTestsFile
