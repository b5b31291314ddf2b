// What the IR list and its info popup take from outside: the description carried by a drag (any
// window of the host may start one), the text of RUNTIME "DisplayedInfo" (a project may carry it),
// a picture embedded in an IR file or entry, and an IR file named by a path. The first byte picks
// the road; the rest is the input.

#include "FuzzSupport.h"

#include "UI/Common/DraggedImpulses.h"
#include "UI/Info/IrInfoSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();
    if (size < 1)
        return 0;
    const auto road = data[0] % 4;
    const auto* body = data + 1;
    const auto bodySize = size - 1;
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(body), static_cast<int>(bodySize));

    switch (road)
    {
        case 0:
            if (const auto entries = DraggedImpulses::parse(text))
                for (const auto& entry : *entries)
                    if (entry.getNumProperties() == 0)
                        __builtin_trap();
            break;
        case 1:
            // Only the XML form: a plain path would read whatever file the input names.
            IrInfoSource::read("<" + text);
            break;
        case 2:
            IrInfoSource::decodeArtwork(body, bodySize);
            break;
        default:
        {
            const auto& extensions = VARO::Fuzz::audioExtensions();
            if (bodySize < 1)
                break;
            const auto file =
                VARO::Fuzz::writeInputFile(body + 1, bodySize - 1, extensions[body[0] % extensions.size()]);
            IrInfoSource::read(file.getFullPathName());
            break;
        }
    }
    return 0;
}
