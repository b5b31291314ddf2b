#pragma once

#include <juce_core/juce_core.h>

// Type and property names of the IR entry tree that travels between the library views and the
// application state, of folder rows in the IR list and of the tree a drag from the list carries.
namespace IRPropertyIds
{
inline const juce::Identifier EntryId{"IR"};
inline const juce::Identifier DirId{"Directory"};
inline const juce::Identifier DraggedImpulsesId{"DraggedImpulses"};

inline const juce::Identifier NameId{"Name"};
inline const juce::Identifier FilepathId{"Filepath"};
inline const juce::Identifier FilepathHashId{"FilepathHash"};
inline const juce::Identifier CreatorId{"Creator"};
inline const juce::Identifier CollectionId{"Collection"};
inline const juce::Identifier SampleRateId{"SampleRate"};
inline const juce::Identifier BitDepthId{"BitDepth"};
inline const juce::Identifier NumChannelsId{"NumChannels"};
inline const juce::Identifier InfoUrlId{"InfoUrl"};
inline const juce::Identifier FavouriteId{"Favourite"};
inline const juce::Identifier LoadedSlotId{"LoadedSlot"};
inline const juce::Identifier ContentHashId{"ContentHash"};
inline const juce::Identifier DuplicateVariantId{"DuplicateVariant"};
inline const juce::Identifier UnavailableId{"Unavailable"};

// Names of the IR list's own trees; kept here so every user of the list spells them alike.
inline const juce::Identifier ListId{"IRLIST"};
inline const juce::Identifier CurrentId{"CURRENT"};
inline const juce::Identifier FavouritesId{"FAVOURITES"};
inline const juce::Identifier RecentlyUsedId{"RECENTLYUSED"};
inline const juce::Identifier BinaryDataId{"BinaryData"};
inline const juce::Identifier BrightnessId{"Brightness"};
} // namespace IRPropertyIds
