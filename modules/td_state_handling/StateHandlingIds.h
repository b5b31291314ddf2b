/*
 * Names the tree types and properties, and the folder and file names, that the state code has in
 * common, so that writers and readers of a tree agree on the spelling.
 */
#pragma once

namespace TarnelDigital::StateHandling
{
// Identifiers shared by the state, snapshot, preset and preference code.
namespace IDs
{
inline constexpr const char* Type = "Type";
inline constexpr const char* Value = "Value";
inline constexpr const char* Id = "Id";
inline constexpr const char* Name = "Name";
inline constexpr const char* PluginVersion = "PluginVersion";
// Lower case, as JUCE's parameter state writes them. Identifiers are case-sensitive, so these two
// cannot stand in for Id and Value above.
inline constexpr const char* APVTSParam = "id";
inline constexpr const char* APVTSValue = "value";
inline constexpr const char* ParameterMetadata = "Metadata";
inline constexpr const char* FollowsSnapshots = "FollowsSnapshots";
inline constexpr const char* FollowsPresets = "FollowsPresets";
inline constexpr const char* Undoable = "Undoable";
} // namespace IDs

namespace FileNames
{
inline constexpr const char* appSupportFolderName = "Application Support";
inline constexpr const char* manufacturerName = "Tarnel Digital";
inline constexpr const char* GlobalSettingsFileExtension = ".globalsettings";
} // namespace FileNames
} // namespace TarnelDigital::StateHandling
