#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace TagLib
{
class FileRef;
}

// Reads the embedded picture of an IR file. Keeps the file open (a TagLib file reference with its
// audio properties read) for as long as it lives. Created and used on the message thread by its
// owner; never writes to the file.
class AudioFileTagger
{
public:
    // Never fails: a path that is not a regular file, or a file TagLib cannot read, gives a tagger
    // without tags.
    explicit AudioFileTagger(const juce::File& file);
    ~AudioFileTagger();

    // The bytes of the first ID3v2 "APIC" picture (whatever its picture type), or an empty block:
    // no readable file, a tag that is not ID3v2 (such as the combined tag of an MP3 file), no
    // picture, or a picture of zero bytes. The MIME type and description are not returned.
    juce::MemoryBlock getArtworkData() const;

    const juce::String& getFilePath() const noexcept { return filePath; }

private:
    juce::String filePath;
    std::unique_ptr<TagLib::FileRef> fileRef;

    JUCE_DECLARE_NON_COPYABLE(AudioFileTagger)
};
