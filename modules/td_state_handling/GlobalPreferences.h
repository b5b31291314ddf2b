#pragma once

#include "TD_core/JuceIdentifierHash.h"
#include "td_state_handling/StateHandlingIds.h"
#include "td_state_handling/StateSerializable.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace TarnelDigital::StateHandling
{
// The product's settings folder: "Tarnel Digital/<name>" in the user's application-data folder
// (below "Application Support" where the system has that level). The empty file for an empty name.
// Creates nothing.
juce::File getAppSettingsFolder(const juce::String& name);

// One value that belongs to the user rather than to an instance or a project (the default preset,
// the favourite presets). Its state is a tree whose type is the preference's id and whose property
// "Value" holds the value.
class GlobalPreference : public StateSerializable
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onPreferenceUpdated(GlobalPreference& preference) = 0;
    };

    explicit GlobalPreference(const juce::Identifier& id);
    // A copy has the same id and a deep copy of the state, but a lock of its own and no listeners.
    GlobalPreference(const GlobalPreference& other);
    GlobalPreference& operator=(const GlobalPreference&) = delete;

    juce::ValueTree getState() override;
    // Takes a deep copy of the tree (its type is not compared with the id), then tells the listeners.
    void setState(const juce::ValueTree& newState) override;
    juce::Identifier getType() const override { return id; }

    // Sets "Value", then tells the listeners, whether or not the value changed.
    void setValue(const juce::var& value);
    // "Value" (void when the preference has none).
    juce::var getValue() const;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    void notifyListeners();

    juce::CriticalSection lock; // guards the listener list; re-entrant, listeners may call back in
    juce::ListenerList<Listener> listeners;
    juce::ValueTree state;
    juce::Identifier id;
};

// The preferences of one product, kept in step with one file that every instance of the product
// shares ("<name>.globalsettings" in the settings folder).
//
// Changing a preference (one the container was asked for through getPreference) writes the file:
// under an advisory lock the file is read again, only that preference is changed in what was read,
// and the result is written to a temporary file that is renamed into place. So one instance never
// undoes what another has written, and what other instances wrote meanwhile is taken over in memory.
// A file that is damaged (not XML, refused by the XML guard, of another root, a folder) is read as
// empty and left alone until a preference changes; then it is moved aside first and the file is
// written from the preferences in memory. A write that fails is logged and tried again at the next
// change; the values in memory stay as they were set.
class GlobalPreferencesContainer : public StateSerializable, public GlobalPreference::Listener
{
public:
    // Largest preferences file read.
    static constexpr size_t maxFileBytes = 4 * 1024 * 1024;
    // How long a write waits for another instance's write to finish.
    static constexpr int lockTimeoutMs = 2000;

    // The file is getAppSettingsFolder(name) / (name + ".globalsettings").
    explicit GlobalPreferencesContainer(const juce::String& name);
    // The same, kept in another file (tests).
    GlobalPreferencesContainer(const juce::String& name, const juce::File& settingsFile);
    ~GlobalPreferencesContainer() override;

    // The preference of that id; from then on the container hears of its changes and writes them.
    std::optional<std::reference_wrapper<GlobalPreference>> getPreference(const juce::Identifier& id);

    // Inserts a copy when there is no preference of that id (telling nobody), else sets the existing
    // one's value to the given preference's value.
    void setPreference(const juce::Identifier& id, const GlobalPreference& preference);

    // A tree of type getType() with the state of every preference as children.
    juce::ValueTree getState() override;
    // Makes the container hold exactly the preferences that are children of the tree (the later of
    // two children of one type wins); the tree's own type is not looked at.
    void setState(const juce::ValueTree& stored) override;
    // The container's name without blanks ("VARO Studio" gives "VAROStudio"), the file's root.
    juce::Identifier getType() const override { return type; }

    // What the file holds, or an empty tree of getType() when there is no file or it is damaged.
    juce::ValueTree getStoredState() const;

    // Takes over every preference of the file into memory without writing anything: values other
    // instances have written since. Preferences the file lacks are kept.
    void reloadFromStoredState();

    const juce::File& getSettingsFile() const { return settingsFile; }

    void onPreferenceUpdated(GlobalPreference& preference) override;

private:
    bool writeChangedPreference(const juce::Identifier& id);
    void takeOverFromFile(const juce::ValueTree& stored, const juce::Identifier& except);

    std::unordered_map<juce::Identifier, GlobalPreference, TarnelDigital::JuceIdentifierHash> preferences;
    juce::Identifier type;
    juce::String name;
    juce::File settingsFile;
    bool takingOverFromFile = false;

    JUCE_DECLARE_NON_COPYABLE(GlobalPreferencesContainer)
};
} // namespace TarnelDigital::StateHandling
