#pragma once

// The latency, in samples, that the plug-in reports at a host sample rate: the delay that the
// speaker-dynamics stage adds there. 0 at rates it does not know.
int latencyForSampleRate(double sampleRate) noexcept;
