#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// An audio device type and device of the test's own for juce::AudioDeviceManager: no hardware, fixed
// rates, buffer sizes and channel names, and audio blocks that run only when a test asks for them,
// on a thread of the device's own (the "audio thread"), with the output of every block kept.
namespace VARO::Test
{
struct FakeDeviceSpec
{
    juce::StringArray inputChannels{"In 1", "In 2"};
    juce::StringArray outputChannels{"Out 1", "Out 2"};
    juce::Array<double> rates{44100.0, 48000.0, 96000.0};
    juce::Array<int> bufferSizes{64, 128, 256, 512};
    // What open() answers; a device with an error text never opens.
    juce::String openError;
};

class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice(const juce::String& name, const juce::String& typeName, FakeDeviceSpec specToUse)
        : juce::AudioIODevice(name, typeName)
        , spec(std::move(specToUse))
    {
    }
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return spec.outputChannels; }
    juce::StringArray getInputChannelNames() override { return spec.inputChannels; }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.bufferSizes; }
    int getDefaultBufferSize() override { return spec.bufferSizes.isEmpty() ? 256 : spec.bufferSizes[0]; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate,
                      int bufferSize) override
    {
        if (spec.openError.isNotEmpty())
            return spec.openError;
        activeInputs = inputs;
        activeInputs.setRange(spec.inputChannels.size(), juce::jmax(0, activeInputs.getHighestBit() + 1),
                              false);
        activeOutputs = outputs;
        activeOutputs.setRange(spec.outputChannels.size(), juce::jmax(0, activeOutputs.getHighestBit() + 1),
                               false);
        sampleRate = rate > 0.0 ? rate : spec.rates[0];
        blockSize = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        if (auto* old = callback.exchange(nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs numBlocks blocks on the device's own thread and waits for them. Each active input channel
    // gets input(channel, frame) with frame counted from the device's first block; the output of
    // every block is appended to getOutput(). False without a started callback.
    bool runBlocks(int numBlocks, const std::function<float(int channel, juce::int64 frame)>& input)
    {
        auto* target = callback.load();
        if (target == nullptr)
            return false;
        std::thread audioThread(
            [&]
            {
                const int numIn = activeInputs.countNumberOfSetBits();
                const int numOut = activeOutputs.countNumberOfSetBits();
                juce::AudioBuffer<float> in(juce::jmax(1, numIn), blockSize),
                    out(juce::jmax(1, numOut), blockSize);
                if (output.getNumChannels() != numOut)
                    output.setSize(numOut, 0);
                for (int block = 0; block < numBlocks; ++block)
                {
                    for (int channel = 0; channel < numIn; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                            in.setSample(channel, i, input(channel, framesRun + i));
                    out.clear();
                    target->audioDeviceIOCallbackWithContext(in.getArrayOfReadPointers(), numIn,
                                                             out.getArrayOfWritePointers(), numOut, blockSize,
                                                             {});
                    const auto start = output.getNumSamples();
                    output.setSize(numOut, start + blockSize, true);
                    for (int channel = 0; channel < numOut; ++channel)
                        output.copyFrom(channel, start, out, channel, 0, blockSize);
                    framesRun += blockSize;
                }
            });
        audioThread.join();
        return true;
    }

    const juce::AudioBuffer<float>& getOutput() const noexcept { return output; }
    // Forgets the output kept so far; the frames go on being counted from the first block.
    void clearOutput() { output.setSize(output.getNumChannels(), 0); }

    FakeDeviceSpec spec;

private:
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 44100.0;
    int blockSize = 256;
    bool opened = false;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
    juce::AudioBuffer<float> output;
    juce::int64 framesRun = 0;
};

class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType(const juce::String& typeName = "Fake", FakeDeviceSpec specToUse = {},
                                 juce::StringArray names = {"Fake Interface", "Second Interface"})
        : juce::AudioIODeviceType(typeName)
        , spec(std::move(specToUse))
        , deviceNames(std::move(names))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return deviceNames; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? deviceNames.indexOf(device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        if (!deviceNames.contains(name))
            return nullptr;
        auto* device = new FakeAudioDevice(name, getTypeName(), spec);
        lastCreated = device;
        return device;
    }

    FakeDeviceSpec spec;
    juce::StringArray deviceNames;
    FakeAudioDevice* lastCreated = nullptr;
};

// The device manager's open device as the fake it is (null when none or another kind).
inline FakeAudioDevice* currentFakeDevice(juce::AudioDeviceManager& manager)
{
    return dynamic_cast<FakeAudioDevice*>(manager.getCurrentAudioDevice());
}
} // namespace VARO::Test
