#include "State/Slots.h"
namespace FilterFile
{
} // namespace FilterFile
