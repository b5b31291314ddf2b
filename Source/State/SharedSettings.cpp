/*
 * Keeps an in-memory settings tree in step with one XML file shared by several running instances.
 * A change to a synced property reaches valueTreePropertyChanged, which runs its callback and
 * writes that key through modifyFile. In the other direction a watcher event leads to takeUpFile,
 * which copies the file's values into the tree. modifyFile rereads the file before changing it, so
 * that other instances' settings survive. selfWriting keeps the two directions from setting each
 * other off. loadFromFile belongs before startSynchronising.
 */
#include "State/SharedSettings.h"

#include "td_base/FileReplacement.h"
#include "td_base/UntrustedXml.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace
{
void settingsLog(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// The lock around one read-modify-write of the settings file. A holder that never lets go is
// waited for a bounded time; the write then goes ahead unlocked rather than hang the message thread.
class ScopedSettingsLock
{
public:
    // The lock lies on a sibling file because the settings file itself can be renamed by
    // moveAside, and a lock on it would move away with it.
    explicit ScopedSettingsLock(const juce::File& settingsFile)
        : lock(settingsFile.getSiblingFile(settingsFile.getFileName() + ".lock"), 5000)
    {
        if (!lock.isLocked())
            settingsLog("[SharedSettings] " + lock.getError() + "; writing without the lock");
    }

private:
    FileReplacement::ExclusiveFileLock lock;
};

void moveAside(const juce::File& settingsFile)
{
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    auto backup = settingsFile.getSiblingFile(settingsFile.getFileName() + ".bad-" + stamp);
    // The stamp counts whole seconds, so a second damaged file within one second gets "-2", the
    // next "-3". Without this, rename would replace the earlier backup.
    for (int i = 2; backup.exists(); ++i)
        backup =
            settingsFile.getSiblingFile(settingsFile.getFileName() + ".bad-" + stamp + "-" + juce::String(i));

    if (::rename(settingsFile.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0)
        settingsLog("[SharedSettings] kept the unreadable settings file as " +
                    backup.getFullPathName().quoted());
    else
        settingsLog("[SharedSettings] could not keep the unreadable settings file: " +
                    juce::String(std::strerror(errno)));
}
} // namespace

const std::array<juce::Identifier, 8>& SharedSettings::syncedKeys()
{
    // sharedKeys picks these by position, 0 to 7: a key added here has to be added there too, with
    // both array sizes raised.
    static const std::array<juce::Identifier, 8> keys{juce::Identifier("ShowTooltip"),
                                                      juce::Identifier("CopyToImported"),
                                                      juce::Identifier("ImpulsesDir"),
                                                      hideDuplicatesKey,
                                                      hideDemoPackKey,
                                                      juce::Identifier("IncludePathsInSearch"),
                                                      juce::Identifier("LastExportDirectory"),
                                                      demoPackKey};
    return keys;
}

const std::array<juce::Identifier, 12>& SharedSettings::sharedKeys()
{
    // The first four keys are shared but not synced: the tree listener ignores them, and functions
    // of their own write them. writeFinal uses the whole list to decide which values the file has
    // the last word on.
    static const std::array<juce::Identifier, 12> keys{
        rootsKey,        lastSeenVersionKey, lastSeenHashKey, setupCompletedKey,
        syncedKeys()[0], syncedKeys()[1],    syncedKeys()[2], syncedKeys()[3],
        syncedKeys()[4], syncedKeys()[5],    syncedKeys()[6], syncedKeys()[7]};
    return keys;
}

SharedSettings::SharedSettings(juce::ValueTree settingsTree, const juce::File& appDataFolder)
    : settings(std::move(settingsTree))
    , folder(appDataFolder)
    , file(appDataFolder.getChildFile(fileName))
{
}

SharedSettings::~SharedSettings()
{
    // The watcher belongs to the caller and may live longer, so it must not keep this object as a
    // listener.
    stopSynchronising();
}

juce::StringArray SharedSettings::splitRootList(const juce::String& text)
{
    juce::StringArray result;
    if (text.isEmpty())
        return result;
    // "/a;;/b" gives "/a" and "/b"; entries made only of spaces are dropped as well.
    result.addTokens(text, ";", {});
    result.removeEmptyStrings(true);
    return result;
}

bool SharedSettings::isStartableRoot(const juce::String& path)
{
    // isAbsolutePath also accepts a path beginning with "~", which the slash test rules out.
    if (!juce::File::isAbsolutePath(path) || !path.startsWithChar('/'))
        return false;
    // Written out, not reached through "." or "..": roots are compared by their text.
    juce::StringArray segments;
    segments.addTokens(path, "/", {});
    if (segments.contains(".") || segments.contains(".."))
        return false;
    std::error_code error;
    // canonical follows symbolic links and fails for a path that does not exist. Comparing its
    // result with "/" therefore refuses a link leading to the file system root as well as "/"
    // itself.
    const auto canonical = std::filesystem::canonical(std::filesystem::path(path.toStdString()), error);
    return !error && std::filesystem::is_directory(canonical, error) && !error && canonical != "/";
}

// Judges the text alone and never looks at the disk, so a root on a drive that is not mounted
// still passes. "/" leaves no segments and is refused.
bool SharedSettings::isSavedRootPath(const juce::String& path)
{
    if (!juce::File::isAbsolutePath(path) || !path.startsWithChar('/'))
        return false;
    juce::StringArray segments;
    segments.addTokens(path, "/", {});
    segments.removeEmptyStrings(false);
    return !segments.isEmpty() && !segments.contains(".") && !segments.contains("..");
}

SharedSettings::ReadResult SharedSettings::readFile(const juce::File& settingsFile)
{
    ReadResult result;
    if (settingsFile.getFullPathName().isEmpty() || !settingsFile.exists())
        return result;

    auto parsed = UntrustedXml::parseFile(settingsFile, settingsType.toString(), maxFileBytes);
    if (parsed.document == nullptr)
    {
        result.status = ReadStatus::damaged;
        result.error = parsed.error;
        settingsLog("File " + settingsFile.getFullPathName().quoted() +
                    " is corrupted and cannot be read! (" + parsed.error + ")");
        return result;
    }

    // One attribute per setting; anything nested is not ours and is left out.
    juce::ValueTree tree(settingsType);
    for (int i = 0; i < parsed.document->getNumAttributes(); ++i)
    {
        const auto name = parsed.document->getAttributeName(i);
        // The names come from the file, while juce::Identifier expects a valid one, so they are
        // tested before an Identifier is built.
        if (juce::XmlElement::isValidXmlName(name))
            tree.setProperty(juce::Identifier(name), parsed.document->getAttributeValue(i), nullptr);
    }
    result.status = ReadStatus::ok;
    result.tree = tree;
    return result;
}

bool SharedSettings::writeFile(const juce::ValueTree& tree, const juce::File& settingsFile)
{
    const auto parent = settingsFile.getParentDirectory();
    if (!parent.createDirectory())
        return false;

    // Properties only, in the framework's default XML text form.
    juce::XmlElement root(settingsType);
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        // Values are stored as text: true becomes "1", comes back as the string "1" and still
        // converts to true.
        root.setAttribute(name, tree[name].toString());
    }
    const auto text = root.toString();

    if (const auto written = FileReplacement::replaceFileAtomically(settingsFile, text); written.failed())
    {
        settingsLog("[SharedSettings] could not write " + settingsFile.getFullPathName().quoted() + ": " +
                    written.getErrorMessage());
        return false;
    }
    return true;
}

// change receives the settings as they are on disk now, not as this instance remembers them, and
// should touch only the keys it is about. Without a readable file it starts from a copy of
// fallback; a copy, because ValueTree is a handle and the caller's own tree would be altered
// otherwise.
bool SharedSettings::modifyFile(const juce::File& settingsFile, const juce::ValueTree& fallback,
                                const std::function<void(juce::ValueTree&)>& change)
{
    // The folder has to exist before the lock is taken, as the lock file lies in it.
    if (!settingsFile.getParentDirectory().createDirectory())
        return false;

    // Held to the end of the function. If two instances both read before either wrote, the later
    // write would undo the earlier one.
    const ScopedSettingsLock lock(settingsFile);
    auto read = readFile(settingsFile);
    // Has to happen before the write below, which would replace the damaged file and its contents.
    if (read.status == ReadStatus::damaged)
        moveAside(settingsFile);

    auto tree = read.status == ReadStatus::ok ? read.tree : fallback.createCopy();
    if (!tree.isValid())
        tree = juce::ValueTree(settingsType);
    tree.removeAllChildren(nullptr);

    change(tree);
    return writeFile(tree, settingsFile);
}

void SharedSettings::loadFromFile()
{
    // Call this before startSynchronising: with the listener attached, clearing the properties
    // would be flushed to the file as removals, key by key.
    const auto read = readFile(file);
    settings.removeAllProperties(nullptr);
    if (read.status == ReadStatus::ok)
        settings.copyPropertiesFrom(read.tree, nullptr);
}

void SharedSettings::startSynchronising(Halcyra::FileWatcher::FileWatcher& watcherToUse, bool listenToWatcher)
{
    // A repeated call first lets go of the previous watcher, which would otherwise keep calling
    // this object.
    stopSynchronising();
    settings.addListener(this);
    watcher = &watcherToUse;
    // Without the listener, watcher is still set, so an event handed straight to handleFileAction
    // is acted on.
    if (listenToWatcher)
        watcher->addListener(this);
    // A folder that does not exist yet cannot be watched; without it, what other instances write
    // later would never be taken up.
    folder.createDirectory();
    watcher->startWatching(folder, false);
}

void SharedSettings::stopSynchronising()
{
    if (watcher != nullptr)
        watcher->removeListener(this);
    watcher = nullptr;
    settings.removeListener(this);
}

// Writes all this instance holds, but for the shared keys the file wins, even where it lacks one:
// a key that another instance removed does not come back. With ShowTooltip 1 here and 0 on disk, 0
// is written. If there was no readable file, onDisk is a copy of our own settings and the shared
// values stay.
void SharedSettings::writeFinal()
{
    const auto ours = settings.createCopy();
    modifyFile(file, ours,
               [&ours](juce::ValueTree& onDisk)
               {
                   auto result = ours.createCopy();
                   for (const auto& key : sharedKeys())
                   {
                       if (onDisk.hasProperty(key))
                           result.setProperty(key, onDisk[key], nullptr);
                       else
                           result.removeProperty(key, nullptr);
                   }
                   // onDisk is a reference to modifyFile's handle, so this assignment makes it
                   // write the merged tree.
                   onDisk = result;
               });
}

juce::StringArray SharedSettings::getLibraryRootDirs() const
{
    return splitRootList(settings[rootsKey].toString());
}

void SharedSettings::addLibraryRootDir(const juce::File& dir)
{
    const auto path = dir.getFullPathName();
    if (path.isEmpty() || !dir.isDirectory())
        return;
    auto list = getLibraryRootDirs();
    if (list.contains(path))
        return;
    list.add(path);
    // The roots are not a synced key, so the listener does not write this change; writeRoots does.
    settings.setProperty(rootsKey, list.joinIntoString(";"), nullptr);
    writeRoots(path, true);
}

void SharedSettings::removeLibraryRootDir(const juce::File& dir)
{
    const auto path = dir.getFullPathName();
    auto list = getLibraryRootDirs();
    // Found by its text and not on disk, so a root whose folder has gone can still be removed.
    const auto index = list.indexOf(path);
    if (index < 0)
        return;
    list.remove(index);
    settings.setProperty(rootsKey, list.joinIntoString(";"), nullptr);
    writeRoots(path, false);
}

void SharedSettings::writeRoots(const juce::String& path, bool add)
{
    // Only this one root changes in the file: roots another instance wrote meanwhile stay, even
    // when this instance has not taken them up yet.
    const auto ourList = settings[rootsKey].toString();
    // A watcher event that arrives during the write is ignored through this flag. One that arrives
    // later rereads the file and finds values equal to ours.
    selfWriting = true;
    modifyFile(file, settings,
               [&](juce::ValueTree& onDisk)
               {
                   // With "/a;/c" on disk and "/a;/b" here after adding "/b", the file becomes
                   // "/a;/c;/b". A file without the key starts from our list, which already has
                   // the change.
                   auto list =
                       splitRootList(onDisk.hasProperty(rootsKey) ? onDisk[rootsKey].toString() : ourList);
                   if (add && !list.contains(path))
                       list.add(path);
                   if (!add)
                       list.removeString(path);
                   onDisk.setProperty(rootsKey, list.joinIntoString(";"), nullptr);
               });
    selfWriting = false;
}

void SharedSettings::markSetupCompleted()
{
    // Not a synced key either, so setting it writes nothing and the file needs the explicit call
    // below.
    settings.setProperty(setupCompletedKey, true, nullptr);
    selfWriting = true;
    modifyFile(file, settings,
               [](juce::ValueTree& onDisk) { onDisk.setProperty(setupCompletedKey, true, nullptr); });
    selfWriting = false;
}

void SharedSettings::writeStoreMarkers(int version, const juce::String& hash)
{
    settings.setProperty(lastSeenVersionKey, version, nullptr);
    settings.setProperty(lastSeenHashKey, hash, nullptr);
    selfWriting = true;
    // Both markers go out in one write, so the file does not pair the new version with the old
    // hash.
    modifyFile(file, settings,
               [&](juce::ValueTree& onDisk)
               {
                   onDisk.setProperty(lastSeenVersionKey, version, nullptr);
                   onDisk.setProperty(lastSeenHashKey, hash, nullptr);
               });
    selfWriting = false;
}

// Settles whether this is a first start: no library, no roots and no hideDemoPackKey. Returns the
// state already recorded, demoPackShown when this call records it, or an empty string when nothing
// is recorded and it is not a first start.
juce::String SharedSettings::claimDemoPackAtStart(bool libraryExisted)
{
    // The caller looked for the library before this reads the file: an instance that records a first
    // start does so before its library exists, so whoever sees a library also sees the record.
    const auto firstStart = [libraryExisted](const juce::ValueTree& tree)
    {
        return !libraryExisted && splitRootList(tree[rootsKey].toString()).isEmpty() &&
               !tree.hasProperty(hideDemoPackKey);
    };

    juce::String decided = settings[demoPackKey].toString();
    if (decided.isEmpty() && firstStart(settings))
    {
        // Again under the lock: another instance may have recorded its decision meanwhile.
        selfWriting = true;
        modifyFile(file, settings,
                   [&](juce::ValueTree& onDisk)
                   {
                       decided = onDisk[demoPackKey].toString();
                       if (decided.isEmpty() && firstStart(onDisk))
                       {
                           decided = demoPackShown;
                           onDisk.setProperty(demoPackKey, decided, nullptr);
                       }
                   });
        selfWriting = false;
    }
    // selfWriting is down again, so with the listener attached a new value also runs
    // onDemoPackChanged. Setting an equal value notifies nobody.
    if (decided.isNotEmpty())
        settings.setProperty(demoPackKey, decided, nullptr);
    return decided;
}

void SharedSettings::setDemoPackState(const juce::String& value)
{
    // The key is synced, so once startSynchronising has run, the listener writes it to the file.
    settings.setProperty(demoPackKey, value, nullptr);
}

void SharedSettings::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key)
{
    // A ValueTree listener also hears of property changes in child trees; only the settings node
    // itself counts.
    if (tree != settings)
        return;
    const auto& synced = syncedKeys();
    if (std::find(synced.begin(), synced.end(), key) == synced.end())
        return;

    // The callbacks come before the selfWriting test, so they also run for values taken up from
    // another instance. After a removal they get the defaults: true for hiding duplicates, false
    // for hiding the demo pack.
    if (key == hideDuplicatesKey && onHideDuplicatesChanged)
        onHideDuplicatesChanged(static_cast<bool>(settings.getProperty(key, true)));
    if (key == hideDemoPackKey && onHideDemoPackChanged)
        onHideDemoPackChanged(static_cast<bool>(settings.getProperty(key, false)));
    if (key == demoPackKey && onDemoPackChanged)
        onDemoPackChanged(settings[key].toString());

    // During takeUpFile the value has just come from the file; writing it back would wake the
    // watchers of the other instances again.
    if (selfWriting)
        return;

    settingsLog("[ApplicationState/SettingsSync] flushing " + key.toString() + " = " +
                settings[key].toString());
    // A removal arrives here as well and would read as an empty value; noting it lets the file
    // lose the key instead of gaining a blank one.
    const bool present = settings.hasProperty(key);
    const auto value = settings[key];
    selfWriting = true;
    modifyFile(file, settings,
               [&](juce::ValueTree& onDisk)
               {
                   if (present)
                       onDisk.setProperty(key, value, nullptr);
                   else
                       onDisk.removeProperty(key, nullptr);
               });
    selfWriting = false;
}

void SharedSettings::fileActionPerformed(const juce::File& changed, const juce::File& oldFile,
                                         Halcyra::FileWatcher::FileAction action)
{
    handleFileAction(changed, oldFile, action);
}

void SharedSettings::handleFileAction(const juce::File& changed, const juce::File&,
                                      Halcyra::FileWatcher::FileAction action)
{
    if (watcher == nullptr)
        return; // not synchronising (any more)
    // The folder itself is reported when the watcher lost events: look at the file again.
    const bool lostEvents = changed == folder;
    // The lock file and the set-aside copies lie in the same folder and cause events too, hence
    // the test of the name. A deleted settings file changes nothing in memory.
    if ((!lostEvents && changed.getFileName() != fileName) ||
        action == Halcyra::FileWatcher::FileAction::Delete)
        return;

    settingsLog("[ApplicationState/SettingsSync] watcher fired: " + juce::String(static_cast<int>(action)) +
                " selfWriting=" + (selfWriting ? "1" : "0"));
    if (selfWriting || !file.existsAsFile())
        return;
    takeUpFile();
}

void SharedSettings::takeUpFile()
{
    // A damaged file is ignored here: nothing is removed because of it, and the next write of any
    // instance keeps it aside and rewrites it.
    const auto read = readFile(file);
    if (read.status != ReadStatus::ok)
        return;
    const auto& onDisk = read.tree;

    // Stays up through the callback and the calls to roots. Code added before the reset must not
    // return early, or this instance would stop both flushing and taking up changes.
    selfWriting = true;

    // A marker missing from the file leaves ours alone, whereas a missing synced key below is
    // removed here too.
    for (const auto& key : {lastSeenVersionKey, lastSeenHashKey})
        if (onDisk.hasProperty(key))
            settings.setProperty(key, onDisk[key], nullptr);

    for (const auto& key : syncedKeys())
    {
        if (onDisk.hasProperty(key))
        {
            // The file gives text where memory may hold a bool. true and "1" compare equal here,
            // so the bool stays and no change is reported.
            if (settings.hasProperty(key) && settings[key] == onDisk[key])
                continue;
            settingsLog("[ApplicationState/SettingsSync] applying " + key.toString() + " = " +
                        onDisk[key].toString());
            settings.setProperty(key, onDisk[key], nullptr);
        }
        else if (settings.hasProperty(key))
        {
            settingsLog("[ApplicationState/SettingsSync] removing " + key.toString());
            settings.removeProperty(key, nullptr);
        }
    }

    // Runs between the two halves: the callback sees the new settings but still the old root list.
    if (onFileTakenUp)
        onFileTakenUp();

    // An absent list means the file does not know the roots: keep ours.
    if (onDisk.hasProperty(rootsKey))
    {
        const auto fileText = onDisk[rootsKey].toString();
        const auto fileList = splitRootList(fileText);
        // Taken before the property is overwritten, as both loops compare with the old list. With
        // "/a;/c" in the file and "/a;/b" here, "/c" is added and "/b" removed.
        const auto ourList = getLibraryRootDirs();

        for (const auto& path : fileList)
        {
            if (ourList.contains(path))
                continue;
            settingsLog("[ApplicationState] Cross-instance root added: " + path);
            if (!isStartableRoot(path))
            {
                settingsLog("[ApplicationState] not a folder that can be a library root: " + path.quoted());
                continue;
            }
            // A root is added only once watching it has started.
            if (roots != nullptr && roots->startWatchingRoot(path))
                roots->addRoot(path);
        }

        for (const auto& path : ourList)
        {
            if (fileList.contains(path))
                continue;
            settingsLog("[ApplicationState] Cross-instance root removed: " + path);
            if (roots != nullptr)
                roots->removeRoot(path);
        }

        // Stored exactly as the file has it, refused paths included, so that the next event finds
        // no difference.
        settings.setProperty(rootsKey, fileText, nullptr);
    }

    selfWriting = false;
}
