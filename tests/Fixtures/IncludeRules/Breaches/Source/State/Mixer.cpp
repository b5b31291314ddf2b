#include "State/Actions.h"
namespace MixerFile
{
} // namespace MixerFile
