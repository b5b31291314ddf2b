#pragma once

// The options of one export, as the export dialog gives them; copied into the renderer's thread.
struct ExportSettings
{
    // 1: the rendered channels are averaged into one; any other value writes two channels.
    int numChannels = 2;
    // Sample rate of the file, in Hz.
    int sampleRate = 48000;
    // Bits per sample of the file: 16 or 24 (integer PCM) or 32 (float).
    int bitDepth = 24;
    // The length of the file in samples; negative for the automatic length.
    int lengthInSamples = -1;
    // The raised-cosine fade at the end of the file, in milliseconds.
    double fadeOutMs = 1.0;
};
