#include "Library/Index.h"
namespace WindowFile
{
} // namespace WindowFile
