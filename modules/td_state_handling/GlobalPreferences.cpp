/*
 * Holds user-wide preference values in memory and keeps them in step with an XML file that several
 * running instances may write. A changed value travels from setValue through notifyListeners to
 * the container's onPreferenceUpdated, which calls writeChangedPreference to merge that one value
 * into what is on disk. Values read from the file go the other way, through takeOverFromFile,
 * which raises takingOverFromFile so that the same callback does not write them back. The
 * container registers with a preference when getPreference is called for it, and from then on a
 * change to that preference triggers a write.
 */
#include "td_state_handling/GlobalPreferences.h"

#include "td_base/FileReplacement.h"
#include "td_base/UntrustedXml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace TarnelDigital::StateHandling
{
namespace
{
const juce::Identifier valueId{IDs::Value};

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Reads errno, so it has to be called before another library call can overwrite the value.
juce::String systemError()
{
    return juce::String::fromUTF8(std::strerror(errno));
}

// Renames a damaged file (or a folder in its place) to the first free "<name>.damaged", "-2", ...
juce::Result moveAside(const juce::File& damaged, juce::File& movedTo)
{
    for (int attempt = 1; attempt <= 100; ++attempt)
    {
        const auto suffix = attempt == 1 ? juce::String(".damaged") : ".damaged-" + juce::String(attempt);
        const auto candidate = damaged.getSiblingFile(damaged.getFileName() + suffix);
        struct stat info;
        // rename would silently replace an existing file, so a taken name is skipped. lstat does
        // not follow links, so a dangling link counts as taken too. With ".damaged" present, the
        // second attempt tries ".damaged-2"; after ".damaged-100" the search gives up.
        if (::lstat(candidate.getFullPathName().toRawUTF8(), &info) == 0)
            continue;
        if (::rename(damaged.getFullPathName().toRawUTF8(), candidate.getFullPathName().toRawUTF8()) != 0)
            return juce::Result::fail("cannot move the damaged " + damaged.getFullPathName() +
                                      " aside: " + systemError());
        movedTo = candidate;
        return juce::Result::ok();
    }
    return juce::Result::fail("cannot move the damaged " + damaged.getFullPathName() +
                              " aside: too many earlier copies");
}

bool pathExists(const juce::File& file)
{
    struct stat info;
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace

juce::File getAppSettingsFolder(const juce::String& name)
{
    if (name.isEmpty())
        return {};
    auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#if !(JUCE_LINUX || JUCE_BSD)
    // On macOS JUCE's application-data directory is the Library folder itself, so one more level
    // is needed there.
    base = base.getChildFile(FileNames::appSupportFolderName);
#endif
    return base.getChildFile(FileNames::manufacturerName).getChildFile(name);
}

//==============================================================================
GlobalPreference::GlobalPreference(const juce::Identifier& preferenceId)
    : state(preferenceId)
    , id(preferenceId)
{
}

// Copying a ValueTree only shares its node, so without createCopy a change to one preference would
// show up in the other.
GlobalPreference::GlobalPreference(const GlobalPreference& other)
    : state(other.state.createCopy())
    , id(other.id)
{
}

juce::ValueTree GlobalPreference::getState()
{
    return state.createCopy();
}

void GlobalPreference::setState(const juce::ValueTree& newState)
{
    // The copy detaches this preference from the caller's tree; later edits to that tree neither
    // change the value nor bypass the listeners.
    state = newState.createCopy();
    notifyListeners();
}

void GlobalPreference::setValue(const juce::var& value)
{
    state.setProperty(valueId, value, nullptr);
    notifyListeners();
}

juce::var GlobalPreference::getValue() const
{
    return state.getProperty(valueId);
}

void GlobalPreference::addListener(Listener* listener)
{
    const juce::ScopedLock scope(lock);
    listeners.add(listener);
}

void GlobalPreference::removeListener(Listener* listener)
{
    const juce::ScopedLock scope(lock);
    listeners.remove(listener);
}

void GlobalPreference::notifyListeners()
{
    // The lock stays held while the callbacks run, so removeListener on another thread returns
    // only once a running notification is over.
    const juce::ScopedLock scope(lock);
    listeners.call([this](Listener& listener) { listener.onPreferenceUpdated(*this); });
}

//==============================================================================
GlobalPreferencesContainer::GlobalPreferencesContainer(const juce::String& containerName)
    : GlobalPreferencesContainer(
          containerName, containerName.isEmpty()
                             ? juce::File()
                             : getAppSettingsFolder(containerName)
                                   .getChildFile(containerName + FileNames::GlobalSettingsFileExtension))
{
}

// A name that is empty or all blanks gives a null type, because juce::Identifier does not accept
// an empty string. With a null type getStoredState reads no file and writeChangedPreference
// refuses to write.
GlobalPreferencesContainer::GlobalPreferencesContainer(const juce::String& containerName,
                                                       const juce::File& file)
    : type(containerName.removeCharacters(" ").isEmpty()
               ? juce::Identifier()
               : juce::Identifier(containerName.removeCharacters(" ")))
    , name(containerName)
    , settingsFile(file)
{
}

GlobalPreferencesContainer::~GlobalPreferencesContainer()
{
    // The map is destroyed only after this body, so each preference still exists here. Removing a
    // listener that was never added does nothing.
    for (auto& [id, preference] : preferences)
        preference.removeListener(this);
}

std::optional<std::reference_wrapper<GlobalPreference>>
GlobalPreferencesContainer::getPreference(const juce::Identifier& id)
{
    const auto found = preferences.find(id);
    if (found == preferences.end())
        return std::nullopt;
    found->second.addListener(this); // a listener already present is not added again
    return std::ref(found->second);
}

void GlobalPreferencesContainer::setPreference(const juce::Identifier& id, const GlobalPreference& preference)
{
    const auto found = preferences.find(id);
    if (found == preferences.end())
    {
        preferences.emplace(id, preference);
        return;
    }
    // Goes through setValue so that the existing object, its listeners and references to it
    // survive. If the container listens to it, this also writes the file.
    found->second.setValue(preference.getValue());
}

juce::ValueTree GlobalPreferencesContainer::getState()
{
    // By id, so that the file keeps one order from write to write.
    std::map<juce::String, GlobalPreference*> byId;
    for (auto& [id, preference] : preferences)
        byId[id.toString()] = &preference;

    juce::ValueTree tree(type);
    for (auto& [id, preference] : byId)
        tree.appendChild(preference->getState(), nullptr);
    return tree;
}

void GlobalPreferencesContainer::setState(const juce::ValueTree& stored)
{
    std::set<juce::String> kept;
    for (const auto& child : stored)
        kept.insert(child.getType().toString());

    // Erasing a preference ends the life of the object, so a reference obtained earlier from
    // getPreference must not be used afterwards. Preferences that stay keep their address, since
    // unordered_map does not move its elements.
    for (auto it = preferences.begin(); it != preferences.end();)
        if (kept.count(it->first.toString()) == 0)
            it = preferences.erase(it);
        else
            ++it;

    for (const auto& child : stored)
    {
        const auto found = preferences.find(child.getType());
        if (found != preferences.end())
        {
            // Only "Value" is taken from the child here; other properties of the existing
            // preference stay as they are. A second child of the same type also ends up here,
            // which is why the later one wins.
            found->second.setValue(child.getProperty(valueId));
            continue;
        }
        GlobalPreference preference(child.getType());
        preference.setState(child);
        preferences.emplace(child.getType(), preference);
    }
}

juce::ValueTree GlobalPreferencesContainer::getStoredState() const
{
    if (settingsFile == juce::File() || !pathExists(settingsFile) || !type.isValid())
        return juce::ValueTree(type);

    const auto parsed = UntrustedXml::parseFile(settingsFile, type.toString(), maxFileBytes);
    if (parsed.document == nullptr)
    {
        log("getStoredState(): ignoring " + settingsFile.getFullPathName() + ": " + parsed.error);
        return juce::ValueTree(type);
    }
    return juce::ValueTree::fromXml(*parsed.document);
}

void GlobalPreferencesContainer::reloadFromStoredState()
{
    // The null identifier matches no child's type, so no preference is left out.
    takeOverFromFile(getStoredState(), {});
}

void GlobalPreferencesContainer::takeOverFromFile(const juce::ValueTree& stored,
                                                  const juce::Identifier& except)
{
    // Other listeners still hear of the new values; only the container's own callback returns
    // early. The setter restores the previous flag on leaving, even when calls are nested.
    const juce::ScopedValueSetter<bool> quiet(takingOverFromFile, true);
    for (const auto& child : stored)
    {
        if (child.getType() == except)
            continue;
        const auto found = preferences.find(child.getType());
        if (found == preferences.end())
        {
            GlobalPreference preference(child.getType());
            preference.setState(child);
            preferences.emplace(child.getType(), preference);
        }
        else if (found->second.getValue() != child.getProperty(valueId))
        {
            // Reached only when the values differ, so listeners are not told about values that
            // stayed the same.
            found->second.setValue(child.getProperty(valueId));
        }
    }
}

void GlobalPreferencesContainer::onPreferenceUpdated(GlobalPreference& preference)
{
    if (takingOverFromFile)
        return;

    const auto id = preference.getType();
    // getPreference also registers the container with its own entry, and the setValue below relies
    // on that to call back here. On that second call the preference is the own entry, so control
    // falls through to the write.
    if (auto entry = getPreference(id))
    {
        auto& own = entry->get();
        if (&own != &preference && own.getValue() != preference.getValue())
        {
            own.setValue(preference.getValue()); // tells us again, and that writes the file
            return;
        }
    }
    else
    {
        preferences.emplace(id, preference);
    }

    writeChangedPreference(id);
}

bool GlobalPreferencesContainer::writeChangedPreference(const juce::Identifier& id)
{
    const auto failed = [this](const juce::String& reason)
    {
        log("updateStoredState(): could not save the preferences to " + settingsFile.getFullPathName() +
            ": " + reason);
        return false;
    };

    if (settingsFile == juce::File() || !type.isValid())
        return failed("the preferences have no name");

    const auto folder = settingsFile.getParentDirectory();
    // std::filesystem rather than juce::File::createDirectory: it takes a folder that another
    // instance makes at the same moment as made, where JUCE reports a failure.
    std::error_code folderError;
    std::filesystem::create_directories(folder.getFullPathName().toStdString(), folderError);
    if (!folder.isDirectory())
        return failed("cannot create the folder " + folder.getFullPathName() + ": " + folderError.message());

    // The lock is taken on a neighbouring file because the settings file itself is replaced by a
    // rename, and a lock on it would stay with the old file. It is held until the function
    // returns, covering reading, merging and replacing as one step.
    const FileReplacement::ExclusiveFileLock lock(
        settingsFile.getSiblingFile(settingsFile.getFileName() + ".lock"), lockTimeoutMs);
    if (!lock.isLocked())
        return failed(lock.getError());

    // What is on disk now, which may hold other instances' changes since this one last looked.
    juce::ValueTree onDisk;
    bool fileIntact = false;
    if (pathExists(settingsFile))
    {
        const auto parsed = UntrustedXml::parseFile(settingsFile, type.toString(), maxFileBytes);
        if (parsed.document != nullptr)
        {
            onDisk = juce::ValueTree::fromXml(*parsed.document);
            fileIntact = onDisk.isValid();
        }
        if (!fileIntact)
        {
            juce::File movedTo;
            // If the damaged file cannot be moved, nothing is written, so its contents are not
            // overwritten.
            if (const auto moved = moveAside(settingsFile, movedTo); moved.failed())
                return failed(moved.getErrorMessage());
            log("updateStoredState(): " + settingsFile.getFullPathName() + " was damaged (" + parsed.error +
                "); kept as " + movedTo.getFullPathName());
        }
    }
    if (!fileIntact)
        onDisk = getState(); // nothing usable on disk: write everything this instance holds

    const auto found = preferences.find(id);
    if (found == preferences.end())
        return failed("no preference " + id.toString());
    // Copied before takeOverFromFile runs, since that may insert into the map and invalidate the
    // iterator.
    const auto changed = found->second.getState();

    // Change only this preference in what was read; of duplicates the first place is kept.
    int firstIndex = -1;
    int occurrences = 0;
    bool alreadyEqual = false;
    // Counting down leaves the lowest matching index in firstIndex. For children a, x, b, x and id
    // x it goes 3, then 1, with two occurrences. alreadyEqual describes the last occurrence and is
    // used only when there is exactly one.
    for (int i = onDisk.getNumChildren(); --i >= 0;)
    {
        if (onDisk.getChild(i).getType() != id)
            continue;
        if (occurrences++ == 0)
            alreadyEqual = onDisk.getChild(i).isEquivalentTo(changed);
        firstIndex = i;
    }

    if (fileIntact)
        takeOverFromFile(onDisk, id);

    // Preferences this instance holds that the file lacks altogether are added; none that the file
    // has is touched.
    std::set<juce::String> inFile;
    for (const auto& child : onDisk)
        inFile.insert(child.getType().toString());
    juce::Array<juce::ValueTree> missing;
    // The entries still belong to the temporary tree from getState, and a ValueTree can have only
    // one parent, hence the copies.
    for (const auto& entry : getState())
        if (entry.getType() != id && inFile.count(entry.getType().toString()) == 0)
            missing.add(entry.createCopy());

    // A missing or damaged file is always written, even though onDisk then comes from memory and
    // matches. Duplicates also force a write, which reduces them to one.
    if (fileIntact && occurrences == 1 && alreadyEqual && missing.isEmpty())
    {
        log("updateStoredState(): file contents are matching already. skipping write operation.");
        return true;
    }

    for (int i = onDisk.getNumChildren(); --i >= 0;)
        if (onDisk.getChild(i).getType() == id)
            onDisk.removeChild(i, nullptr);
    // No child before firstIndex was removed, so the index still fits: a, x, b, x becomes a, b and
    // then a, x, b. With no earlier occurrence the index is -1, which makes addChild append.
    onDisk.addChild(changed, firstIndex, nullptr);
    for (const auto& entry : missing)
        onDisk.appendChild(entry, nullptr);

    juce::ValueTree root(type); // the file's root is always the container's own type
    root.copyPropertiesAndChildrenFrom(onDisk, nullptr);
    const auto xml = root.createXml();
    if (xml == nullptr)
        return failed("the preferences cannot be written as XML");

    if (const auto written = FileReplacement::replaceFileAtomically(settingsFile, xml->toString());
        written.failed())
        return failed(written.getErrorMessage());
    return true;
}
} // namespace TarnelDigital::StateHandling
