/*
 * Holds the settings as an XML document in memory, loaded once by the constructor. Reads are
 * answered from that document; a change goes to the document first, then to disk, then to the
 * callbacks registered for the key. A failed load sets parseError, which turns reads into defaults
 * and makes setBool refuse.
 */
#include "TD_core/SettingsManager.h"

#include "td_base/UntrustedXml.h"

namespace
{
const juce::String rootTag{"VARO"};
}

JUCE_IMPLEMENT_SINGLETON(SettingsManager)

SettingsManager::SettingsManager()
    : SettingsManager(defaultSettingsFile())
{
}

SettingsManager::SettingsManager(juce::File fileToUse)
    : settingsFile(std::move(fileToUse))
{
    load();
}

SettingsManager::~SettingsManager()
{
    // Keeps the singleton pointer from dangling once this object is gone.
    clearSingletonInstance();
}

juce::File SettingsManager::defaultSettingsFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Tarnel Digital")
        .getChildFile("VARO Studio")
        .getChildFile("Settings.xml");
}

void SettingsManager::load()
{
    // A missing file reads as an empty document; it is created by the first change.
    if (!settingsFile.exists())
    {
        document = std::make_unique<juce::XmlElement>(rootTag);
        parseError = false;
        return;
    }

    auto result = UntrustedXml::parseFile(settingsFile, rootTag, maxFileBytes);
    document = std::move(result.document);
    // A null document is the only sign of failure used here, so parseError and a missing document
    // go together.
    parseError = document == nullptr;
}

bool SettingsManager::getBool(const juce::String& key, bool defaultValue) const
{
    if (parseError || document == nullptr)
        return defaultValue;
    return document->getBoolAttribute(key, defaultValue);
}

bool SettingsManager::setBool(const juce::String& key, bool value)
{
    if (parseError || document == nullptr)
        return false;

    document->setAttribute(key, value ? 1 : 0);
    const auto written = write();

    // The callbacks run even if the write failed, because the document in memory already holds the
    // new value.
    auto& callbacks = listeners[key];
    const auto toCall = callbacks; // a callback may register or remove others
    for (const auto& entry : toCall)
        if (entry.second)
            entry.second();
    return written;
}

bool SettingsManager::write() const
{
    if (!settingsFile.getParentDirectory().createDirectory())
        return false;

    // The new content is complete in the temporary file before the target is replaced, so a failed
    // writeTo leaves the old settings intact.
    juce::TemporaryFile temporary(settingsFile);
    if (!document->writeTo(temporary.getFile()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

void SettingsManager::addCallback(Listener* listener, const juce::String& key, std::function<void()> callback)
{
    listeners[key].emplace_back(listener, std::move(callback));
}

void SettingsManager::removeCallbacks(Listener* listener)
{
    // A listener may be registered under several keys, so each key's list is searched.
    for (auto& [key, list] : listeners)
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [listener](const auto& entry) { return entry.first == listener; }),
                   list.end());
}
