#pragma once

#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/FakeAudioDevice.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"

// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <optional>

// What the journeys share: the standalone application's own window (the real processor and editor
// inside juce::StandaloneFilterWindow, shown on the test display, its audio interface a stand-in
// that plays when asked), a person's mouse and keys sent to the window's peer, the window's picture
// at each step, and the sound the window's processor makes compared with an offline render.
namespace VARO::Journeys
{
// Tones of whole numbers of cycles per window: once the output is steady each window holds the same
// amount of each tone in the same phase; those complex amounts, per output channel, are the sound.
constexpr int soundWindow = 1024;
constexpr std::array<int, 5> cyclesPerWindow{3, 11, 29, 67, 151};
constexpr int numMeasures = 2 * static_cast<int>(cyclesPerWindow.size());
using Sound = std::array<std::complex<double>, numMeasures>;

inline float tones(juce::int64 frame)
{
    double value = 0.0;
    for (const auto cycles : cyclesPerWindow)
        value += 0.08 * std::sin(juce::MathConstants<double>::twoPi * cycles *
                                 static_cast<double>(frame % soundWindow) / soundWindow);
    return static_cast<float>(value);
}

// The sound of one window of output that starts at the given sample (a multiple of soundWindow).
inline Sound soundOf(const juce::AudioBuffer<float>& output, int start)
{
    Sound sound{};
    for (int channel = 0; channel < juce::jmin(2, output.getNumChannels()); ++channel)
        for (size_t tone = 0; tone < cyclesPerWindow.size(); ++tone)
        {
            std::complex<double> amount;
            for (int i = 0; i < soundWindow; ++i)
                amount += static_cast<double>(output.getSample(channel, start + i)) *
                          std::polar(1.0, -juce::MathConstants<double>::twoPi * cyclesPerWindow[tone] * i /
                                              soundWindow);
            sound[static_cast<size_t>(channel) * cyclesPerWindow.size() + tone] =
                amount / double(soundWindow);
        }
    return sound;
}

// How far apart two sounds are, relative to the louder one.
inline double distance(const Sound& a, const Sound& b)
{
    double largest = 0.0, difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        largest = std::max({largest, std::abs(a[i]), std::abs(b[i])});
        difference = std::max(difference, std::abs(a[i] - b[i]));
    }
    return largest < 1.0e-9 ? 0.0 : difference / largest;
}

// The same, allowing the one sound to lag the other by a whole number of samples (the same delay for
// every tone and channel): the delay that fits best goes to bestDelay.
inline double distanceUpToDelay(const Sound& heard, const Sound& expected, int& bestDelay)
{
    double best = distance(heard, expected);
    bestDelay = 0;
    for (int delay = 1; delay < soundWindow; ++delay)
    {
        Sound delayed = expected;
        for (size_t i = 0; i < delayed.size(); ++i)
            delayed[i] *=
                std::polar(1.0, -juce::MathConstants<double>::twoPi *
                                    cyclesPerWindow[i % cyclesPerWindow.size()] * delay / soundWindow);
        if (const auto d = distance(heard, delayed); d < best)
        {
            best = d;
            bestDelay = delay;
        }
    }
    return best;
}

inline double loudness(const Sound& sound)
{
    double largest = 0.0;
    for (const auto& value : sound)
        largest = std::max(largest, std::abs(value));
    return largest;
}

// The IR files that sit in the slots of an instance, by slot (invalid where a slot is empty).
using SlotFiles = std::array<juce::File, 5>;

// Two cabinets of the journeys, in slots I and III, written into the folder.
SlotFiles writeTwoCabinets(const juce::File& folder);

// The offline render of a second processor with the given IR files in their slots and every host
// parameter (slot switches, EQ, marker, ...) as the given processor has it: its steady sound.
Sound offlineSound(PluginProcessor& like, const SlotFiles& files, double sampleRate, int blockSize,
                   const juce::File& audition = {});

// The standalone application: its real window with the real processor and editor, on the test
// display, its device manager on a stand-in interface (48 kHz).
class StandaloneApp
{
public:
    StandaloneApp();
    ~StandaloneApp();

    juce::StandaloneFilterWindow& getWindow() { return *window; }
    PluginProcessor& processor() { return *processorPtr; }
    ApplicationState& state() { return processorPtr->getApplicationState(); }
    MainComponent& view() { return processorPtr->getMainComponent(); }
    PluginEditor& editor() { return *dynamic_cast<PluginEditor*>(processorPtr->getActiveEditor()); }
    Test::FakeAudioDevice* device() { return Test::currentFakeDevice(holder->deviceManager); }

    // Turns off auto-align and the speaker stage, so that what is heard is the slots' blend alone.
    void hearTheSlotsAlone();

    // Plays the tones through the window's processor until the last three windows of output sound
    // like the expected sound (relative difference below the tolerance, with no delay between
    // them); false on a hang, with the last distance in lastDistance.
    bool soundsLike(const Sound& expected, double tolerance);
    // Plays until three windows in a row sound alike and returns that sound.
    Sound steadySound();
    // Plays one window of the test tones through the device; empty while there is no device.
    std::optional<Sound> listenOneWindow();
    double lastDistance = 0.0, lastLoudness = 0.0, expectedLoudness = 0.0;
    // At the last comparison that failed: the delay (in samples) by which the window's output fits
    // the expected sound best, and the distance that leaves.
    int lastDelay = 0;
    double lastDelayedDistance = 0.0;

    // The person's mouse and keys, sent to the window's peer as its X events would be delivered.
    juce::Point<float> inWindow(juce::Component& component, juce::Point<float> local) const;
    void move(juce::Component& component, juce::Point<float> local);
    void press(juce::Component& component, juce::Point<float> local);
    void dragTo(juce::Component& component, juce::Point<float> local);
    void release(juce::Component& component, juce::Point<float> local);
    void click(juce::Component& component);
    void click(juce::Component& component, juce::Point<float> local);
    // A press, a drag in steps and a release, from a point of one component to a point of another.
    void drag(juce::Component& from, juce::Point<float> fromLocal, juce::Component& to,
              juce::Point<float> toLocal, int steps = 12);
    // Key presses to whatever has the keyboard focus in the window.
    void typeKeys(const juce::String& text);
    void pressKey(const juce::KeyPress& key);

    // The pentagon: the centre of a slot's corner and where the marker is drawn, both in the
    // coordinates of the marker's mouse area; a drag of the marker from where it is to a point.
    juce::Point<float> cornerOf(int slot);
    juce::Point<float> markerPoint();
    void dragMarkerTo(juce::Point<float> inMouseArea);

    // Writes the window's picture to build/screenshots/journeys/<name>, after the posted messages
    // (SVG renders among them) have landed.
    void screenshot(const juce::String& name);

private:
    const juce::AudioProcessor::WrapperType previousType;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    juce::StandalonePluginHolder* holder = nullptr;
    PluginProcessor* processorPtr = nullptr;
    juce::int64 time = 0;
    juce::int64 framesPlayed = 0;

    void send(juce::Point<float> position, juce::ModifierKeys mods);
};

// Where the journeys' pictures go.
juce::File screenshotFolder();
} // namespace VARO::Journeys
