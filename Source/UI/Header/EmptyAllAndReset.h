#pragma once

class PluginProcessor;

namespace HeaderActions
{
// "Empty All And Reset": all five slots empty, every parameter at its default (each change one host
// gesture), snapshots A and B both that empty state with A current, the selected slot kept and
// nothing to undo.
void emptyAllAndReset(PluginProcessor& processor);
} // namespace HeaderActions
