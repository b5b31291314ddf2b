#include "Library/AudioFileTagger.h"

#include "Library/MetadataReader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfile.h>

AudioFileTagger::AudioFileTagger(const juce::File& file)
    : filePath(file.getFullPathName())
{
    // A FIFO or device would block or misbehave in TagLib's reads: only regular files are opened.
    if (MetadataReader::isRegularFile(file))
        fileRef = std::make_unique<TagLib::FileRef>(filePath.toRawUTF8(), true);
    else
        fileRef = std::make_unique<TagLib::FileRef>();
}

AudioFileTagger::~AudioFileTagger() = default;

juce::MemoryBlock AudioFileTagger::getArtworkData() const
{
    if (fileRef == nullptr || fileRef->isNull())
        return {};

    auto* file = fileRef->file();

    if (!file->isOpen() || !file->isValid() || file->tag() == nullptr)
        return {};

    // An MP3 file presents its tags combined; its ID3v2 tag is reached through the MPEG file itself.
    const TagLib::ID3v2::Tag* id3 = nullptr;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        id3 = mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    else
        id3 = dynamic_cast<const TagLib::ID3v2::Tag*>(file->tag());

    if (id3 == nullptr)
        return {};

    const auto& frames = id3->frameListMap();
    const auto pictures = frames.find("APIC");

    if (pictures == frames.end() || pictures->second.isEmpty())
        return {};

    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures->second.front());

    if (picture == nullptr)
        return {};

    const auto bytes = picture->picture();

    if (bytes.isEmpty())
        return {};

    return juce::MemoryBlock(bytes.data(), bytes.size());
}
