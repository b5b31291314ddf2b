#include "Journeys/JourneySupport.h"

#include "State/MixerState.h"
#include "Support/IrFiles.h"
#include "UI/Pentagram/MouseEvents.h"
#include "UI/Pentagram/PentagramHolder.h"

namespace JourneySupportFile
{
constexpr double sampleRate = 48000.0;
constexpr int windowsPerRun = 2;

// The stand-in interface of a guitarist's desk: two inputs, two outputs, 48 kHz.
VARO::Test::FakeDeviceSpec interfaceSpec()
{
    VARO::Test::FakeDeviceSpec spec;
    spec.rates = {sampleRate};
    spec.bufferSizes = {256, 128, 512};
    return spec;
}
} // namespace JourneySupportFile

namespace VARO::Journeys
{
juce::File screenshotFolder()
{
    return juce::File(VARO_SOURCE_DIR).getChildFile("build/screenshots/journeys");
}

Sound offlineSound(PluginProcessor& like, const SlotFiles& files, double rate, int blockSize,
                   const juce::File& audition)
{
    PluginProcessor offline;
    offline.setupWizardDismissed = true;
    auto& app = offline.getApplicationState();
    for (int slot = 0; slot < static_cast<int>(files.size()); ++slot)
    {
        app.clearImpulse(slot);
        if (files[static_cast<size_t>(slot)] != juce::File())
            EXPECT_EQ(app.loadImpulseEntry(Test::irEntryFor(files[static_cast<size_t>(slot)]), slot), "");
    }
    if (audition != juce::File())
    {
        EXPECT_EQ(app.loadAudition(Test::irEntryFor(audition)), "");
        app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    }
    EXPECT_TRUE(Test::deliverPostedMessages());
    // Every host parameter as the other instance has it: switches, EQ, levels, the marker.
    const auto& source = like.getParameters();
    const auto& target = offline.getParameters();
    EXPECT_EQ(source.size(), target.size());
    for (int i = 0; i < juce::jmin(source.size(), target.size()); ++i)
        target[i]->setValueNotifyingHost(source[i]->getValue());
    // The input routing is no host parameter: the standalone application starts summing its two
    // inputs to mono (and plays slot IRs' left channel on both outputs), a plug-in starts in stereo.
    app.getRuntime().setProperty(
        ApplicationState::RoutingIsStereoId,
        like.getApplicationState().getRuntime().getProperty(ApplicationState::RoutingIsStereoId, true),
        nullptr);
    EXPECT_TRUE(Test::deliverPostedMessages());

    offline.setNonRealtime(true);
    offline.prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::AudioBuffer<float> output(2, soundWindow);
    juce::MidiBuffer midi;
    juce::int64 frame = 0;
    Sound previous{};
    int alike = 0;
    // Long enough for every switch's fade and every tail to settle; then steady to rounding. With an
    // EQ boost the steady render repeats exactly every two windows, neighbouring windows differing by
    // float rounding (about 1e-5 of the sound), far below what the journeys' comparisons tell apart.
    constexpr double settledChange = 1.0e-4;
    for (int window = 0; window < 400 && alike < 3; ++window)
    {
        for (int done = 0; done < soundWindow; done += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample(channel, i, tones(frame + i));
            offline.processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom(channel, done, block, channel, 0, blockSize);
            frame += blockSize;
        }
        const auto now = soundOf(output, 0);
        alike = window >= 40 && distance(now, previous) < settledChange ? alike + 1 : 0;
        previous = now;
    }
    EXPECT_GE(alike, 3) << "the offline render settles";
    offline.releaseResources();
    return previous;
}

StandaloneApp::StandaloneApp()
    : previousType(juce::PluginHostType::jucePlugInClientCurrentWrapperType)
{
    screenshotFolder().createDirectory();
    window =
        std::make_unique<juce::StandaloneFilterWindow>("VARO Studio", juce::Colours::black, nullptr, false);
    window->setTopLeftPosition(0, 0);
    window->setVisible(true);
    holder = window->getPluginHolder();
    processorPtr = dynamic_cast<PluginProcessor*>(holder->processor.get());
    auto& manager = holder->deviceManager;
    manager.addAudioDeviceType(
        std::make_unique<Test::FakeAudioDeviceType>("Fake", JourneySupportFile::interfaceSpec()));
    manager.setCurrentAudioDeviceType("Fake", true);
    holder->getMuteInputValue().setValue(false);
    // The window opens with JUCE's "Audio input is muted" bar above the editor; unmuted, the bar goes
    // and the editor moves up by its height when the value's (asynchronous) listener runs. Every step
    // of a journey works out its mouse positions from the layout after that.
    EXPECT_TRUE(Test::runMessageLoopUntil(
        [this]
        {
            const auto* shown = holder->processor->getActiveEditor();
            return window->isShowing() && window->getPeer() != nullptr && shown != nullptr &&
                   shown->getY() == 0;
        }));
    time = juce::Time::currentTimeMillis();
}

StandaloneApp::~StandaloneApp()
{
    juce::ModifierKeys::currentModifiers = {};
    window.reset();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previousType;
}

void StandaloneApp::hearTheSlotsAlone()
{
    for (const auto* id :
         {ParamIds::autoAlign.getParamID().toRawUTF8(), ParamIds::speakerDynamicsOn.getParamID().toRawUTF8()})
        state().getParameterState().getParameter(id)->setValueNotifyingHost(0.0f);
}

std::optional<Sound> StandaloneApp::listenOneWindow()
{
    auto* fake = device();
    if (fake == nullptr)
        return std::nullopt;
    fake->clearOutput();
    // Whole windows from the first frame on, so that every window holds the tones in phase.
    const auto blocksPerWindow = soundWindow / fake->getCurrentBufferSizeSamples();
    if (!fake->runBlocks(blocksPerWindow, [](int, juce::int64 frame) { return tones(frame); }))
        return std::nullopt;
    return soundOf(fake->getOutput(), 0);
}

SlotFiles writeTwoCabinets(const juce::File& folder)
{
    SlotFiles files{};
    files[0] =
        Test::writeIr(folder.getChildFile("Mesa V30 SM57.wav"), {.channels = 2,
                                                                 .length = 1536,
                                                                 .scale = 0.8f,
                                                                 .decay = 0.003f,
                                                                 .kind = Test::IrShape::Kind::decayingNoise});
    files[2] = Test::writeIr(folder.getChildFile("Orange PPC212 Room.wav"),
                             {.channels = 2,
                              .length = 1536,
                              .scale = 0.5f,
                              .decay = 0.006f,
                              .kind = Test::IrShape::Kind::decayingNoise});
    return files;
}

bool StandaloneApp::soundsLike(const Sound& expected, double tolerance)
{
    int alike = 0;
    return Test::runMessageLoopUntil(
        [&]
        {
            const auto heard = listenOneWindow();
            if (!heard)
                return false;
            // The window's processor and the offline one are the same code at the same rate and
            // block size, fed the same tones from frame 0: no delay between them is allowed. The
            // best-fitting delay is worked out only to say what went wrong.
            lastDistance = distance(*heard, expected);
            lastLoudness = loudness(*heard);
            expectedLoudness = loudness(expected);
            alike = lastDistance < tolerance ? alike + 1 : 0;
            if (alike == 0)
                lastDelayedDistance = distanceUpToDelay(*heard, expected, lastDelay);
            return alike >= 3;
        });
}

Sound StandaloneApp::steadySound()
{
    Sound previous{};
    int alike = 0;
    EXPECT_TRUE(Test::runMessageLoopUntil(
        [&]
        {
            const auto now = listenOneWindow();
            if (!now)
                return false;
            alike = distance(*now, previous) < 1.0e-6 ? alike + 1 : 0;
            previous = *now;
            return alike >= 3;
        }));
    return previous;
}

juce::Point<float> StandaloneApp::inWindow(juce::Component& component, juce::Point<float> local) const
{
    return window->getLocalPoint(&component, local);
}

void StandaloneApp::send(juce::Point<float> position, juce::ModifierKeys mods)
{
    juce::ModifierKeys::currentModifiers = mods;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                        juce::MouseInputSource::defaultPressure, 0.0f, time += 20);
}

void StandaloneApp::move(juce::Component& component, juce::Point<float> local)
{
    send(inWindow(component, local), {});
}

void StandaloneApp::press(juce::Component& component, juce::Point<float> local)
{
    send(inWindow(component, local), juce::ModifierKeys::leftButtonModifier);
}

void StandaloneApp::dragTo(juce::Component& component, juce::Point<float> local)
{
    send(inWindow(component, local), juce::ModifierKeys::leftButtonModifier);
}

void StandaloneApp::release(juce::Component& component, juce::Point<float> local)
{
    send(inWindow(component, local), {});
}

void StandaloneApp::click(juce::Component& component)
{
    click(component, component.getLocalBounds().toFloat().getCentre());
}

void StandaloneApp::click(juce::Component& component, juce::Point<float> local)
{
    // Two clicks closer than the double-click time would count as one double click.
    time += 1000;
    move(component, local);
    press(component, local);
    release(component, local);
}

void StandaloneApp::drag(juce::Component& from, juce::Point<float> fromLocal, juce::Component& to,
                         juce::Point<float> toLocal, int steps)
{
    time += 1000;
    const auto start = inWindow(from, fromLocal);
    const auto end = inWindow(to, toLocal);
    send(start, {});
    send(start, juce::ModifierKeys::leftButtonModifier);
    for (int step = 1; step <= steps; ++step)
    {
        send(start + (end - start) * (static_cast<float>(step) / static_cast<float>(steps)),
             juce::ModifierKeys::leftButtonModifier);
        Test::deliverPostedMessages();
    }
    send(end, juce::ModifierKeys::leftButtonModifier);
    send(end, {});
}

void StandaloneApp::pressKey(const juce::KeyPress& key)
{
    window->getPeer()->handleKeyPress(key);
}

void StandaloneApp::typeKeys(const juce::String& text)
{
    for (const auto c : text)
        pressKey(juce::KeyPress(c, {}, c));
}

juce::Point<float> StandaloneApp::cornerOf(int slot)
{
    auto& pentagram = view().getPentagramHolder().pentagram;
    auto& corner = *pentagram.slotComponents[slot];
    return pentagram.mouseEvents->getLocalPoint(&corner, corner.getLocalBounds().toFloat().getCentre());
}

juce::Point<float> StandaloneApp::markerPoint()
{
    auto& pentagram = view().getPentagramHolder().pentagram;
    const auto r = Pentagram::markerRadiusDesign * pentagram.getScale();
    return MarkerMapping::toScreen(
        state().getMixerState().mixer.marker, MarkerMapping::pentagonBounds(),
        {r, r, pentagram.getMixerArea().getWidth(), pentagram.getMixerArea().getHeight()});
}

void StandaloneApp::dragMarkerTo(juce::Point<float> inMouseArea)
{
    auto& area = *view().getPentagramHolder().pentagram.mouseEvents;
    const auto from = markerPoint();
    EXPECT_TRUE(area.isOnMarker(from));
    drag(area, from, area, inMouseArea, 10);
    EXPECT_TRUE(Test::runMessageLoopUntil(
        [&] { return !area.isDragging() && !state().getMixerState().isChangePending(); }));
}

void StandaloneApp::screenshot(const juce::String& name)
{
    Test::deliverPostedMessages();
    const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    const auto file = screenshotFolder().getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out)) << name;
}
} // namespace VARO::Journeys
