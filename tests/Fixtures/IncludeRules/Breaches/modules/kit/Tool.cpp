#include "Dsp/Filter.h"
namespace ToolFile
{
} // namespace ToolFile
