#pragma once

namespace td
{
// Whether the calling thread may touch message-thread objects (value trees, components, timers)
// now: the message thread, a thread that holds the message manager lock, or any thread while no
// message manager exists.
bool isMessageThread();
} // namespace td
