#include "Dsp/Filter.h"
namespace IndexFile
{
} // namespace IndexFile
