/*
 * Names the tree types and properties that SnapshotManager saves and reads; changing one breaks
 * the reading of saved states.
 */
#pragma once

namespace TarnelDigital::Snapshots::IDs
{
inline constexpr const char* Snapshots = "Snapshots";
inline constexpr const char* Snapshot = "Snapshot";
inline constexpr const char* CurrentSnapshot = "CurrentSnapshot";
inline constexpr const char* HasInitializedAllSnapshots = "HasInitializedAllSnapshots";
} // namespace TarnelDigital::Snapshots::IDs
