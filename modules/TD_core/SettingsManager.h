#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Keys of the maker's settings file.
inline const juce::String TOOLTIPS_OFF{"dont-show-tooltips"};
inline const juce::String REC_OGG_FORMAT{"rec-ogg-format"};
inline const juce::String REC_FOLDER_DIR{"rec-folder-dir"};
inline const juce::String TOOLTIPS_LANGUAGE{"tooltips-language"};
inline const juce::String VALUE_POPUPS_OFF{"dont-show-value-popups"};

// The maker's small per-user settings file, "Settings.xml" (root element "VARO", one attribute per
// setting, values "0" and "1"). One instance per process; it reads the file once and writes it only
// when a setting is changed through setBool, to a temporary file that is renamed into place.
// Reading never creates or rewrites the file. A file that cannot be read as such a document is left
// untouched for the life of the instance, and every read gives the caller's default.
// Message thread only, apart from the instance access.
class SettingsManager : public juce::DeletedAtShutdown
{
public:
    // Marks objects that register callbacks for keys.
    class Listener
    {
    public:
        virtual ~Listener() = default;
    };

    // The process-wide instance, reading the file at defaultSettingsFile().
    SettingsManager();
    // An instance over another file (tests and tools).
    explicit SettingsManager(juce::File fileToUse);
    ~SettingsManager() override;

    JUCE_DECLARE_SINGLETON(SettingsManager, false)

    // userApplicationDataDirectory / "Tarnel Digital" / "VARO Studio" / "Settings.xml".
    static juce::File defaultSettingsFile();

    // Largest settings file read.
    static constexpr size_t maxFileBytes = 64 * 1024;

    bool hasParseError() const noexcept { return parseError; }
    const juce::File& getFile() const noexcept { return settingsFile; }

    // The value of a key: true when its first non-blank character is 1, t, T, y or Y.
    bool getBool(const juce::String& key, bool defaultValue) const;

    // Stores the value, writes the file and calls the key's callbacks. False when the file could not
    // be read at start (nothing is written) or could not be written.
    bool setBool(const juce::String& key, bool value);

    void addCallback(Listener* listener, const juce::String& key, std::function<void()> callback);
    void removeCallbacks(Listener* listener);

private:
    void load();
    bool write() const;

    juce::File settingsFile;
    std::unique_ptr<juce::XmlElement> document;
    std::map<juce::String, std::vector<std::pair<Listener*, std::function<void()>>>> listeners;
    bool parseError = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsManager)
};
