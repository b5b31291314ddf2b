#pragma once

#include "IR/IRCache.h"
#include "td_state_handling/StateMemento.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ApplicationState;

// The five IR slots as a snapshot or preset keeps them: a copy of the "IMPULSES" tree (each slot's
// INFO and the selected slot) and the decoded audio of every slot, held by the memento itself so that
// eviction from the process-wide cache never loses it.
//
// The tree it hands out embeds each slot's audio as INFO "Data" (the IR text form); the tree it takes
// in has its embedded audio checked and decoded, and a slot that names a file instead is read with the
// checks of a dropped file when it is restored. A refused IR leaves its slot empty and marked
// unavailable; the reasons are reported through the application state.
class ImpulseStateMemento : public TarnelDigital::StateHandling::StateMemento
{
public:
    inline static const juce::Identifier TypeId{"ImpulseState"};
    inline static const juce::Identifier LegacyFullId{"FullImpulseState"};
    inline static const juce::Identifier LegacyLightweightId{"LightweightImpulseState"};
    // Stands in for "Data" while a ScopedAudioCollector is active: the index of the slot's audio in it.
    inline static const juce::Identifier AudioRefId{"AudioRef"};

    using Audio = std::shared_ptr<const IRCache::CachedIR>;

    ImpulseStateMemento(ApplicationState& applicationState, std::shared_ptr<IRCache> cache,
                        bool restoreSelectedSlot);

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return TypeId; }
    void save() override;
    void restore() override;
    // Compares the five path digests only.
    bool matches(const juce::ValueTree& tree) override;

    // The audio the memento holds for a slot (0 to 4), or null.
    Audio getAudio(int slot) const;

    // The text form of an IR ("Data"), made once while the IR lives and then shared. Any thread.
    static juce::String textFor(const Audio& audio);
    // Records the text an IR was decoded from, so that handing it out again needs no encoding.
    static void rememberText(const Audio& audio, const juce::String& text);

    // While one lives on a thread, getState on that thread embeds no audio: each slot's audio is
    // appended to the collector and its INFO carries "AudioRef" with the index instead (saving the
    // host state serialises the audio later, on another thread).
    class ScopedAudioCollector
    {
    public:
        ScopedAudioCollector();
        ~ScopedAudioCollector();
        std::vector<Audio> audio;

    private:
        ScopedAudioCollector* previous;
        JUCE_DECLARE_NON_COPYABLE(ScopedAudioCollector)
    };

    // While one lives on a thread, setState on that thread takes the audio of a slot whose INFO
    // carries "AudioRef" from this list: audio a restore has already checked and decoded on another
    // thread. Without one, "AudioRef" means nothing and is dropped.
    class ScopedRestoredAudio
    {
    public:
        explicit ScopedRestoredAudio(const std::vector<Audio>& audio);
        ~ScopedRestoredAudio();
        const std::vector<Audio>& audio;

    private:
        ScopedRestoredAudio* previous;
        JUCE_DECLARE_NON_COPYABLE(ScopedRestoredAudio)
    };

private:
    juce::String encode(const Audio& audio);
    Audio findEncoded(const juce::String& text) const;
    void reportRefusals(const juce::StringArray& refusals);

    ApplicationState& applicationState;
    std::shared_ptr<IRCache> irCache;
    bool restoreSelectedSlot;
    juce::ValueTree savedSlots;
    std::map<int, Audio> savedAudio;
};

// Which preset is current, as the preset manager's own state tree. The manager is reached through a
// function that returns it, or null while there is none: the memento may be made before the manager.
class PresetMetadataMemento : public TarnelDigital::StateHandling::StateMemento
{
public:
    inline static const juce::Identifier TypeId{"PresetMetadata"};
    using ManagerLookup = std::function<TarnelDigital::StateHandling::StateSerializable*()>;

    explicit PresetMetadataMemento(ManagerLookup presetManager);

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return TypeId; }
    void save() override;
    void restore() override;

private:
    ManagerLookup presetManager;
    juce::ValueTree savedMetadata;
};
