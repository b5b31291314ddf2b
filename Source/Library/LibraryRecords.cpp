/*
 * Compares folder trees in depth, testing the children last so that a differing own field spares
 * the recursion.
 */
#include "Library/LibraryRecords.h"

bool DirNode::operator==(const DirNode& other) const
{
    return name == other.name && path == other.path && irCount == other.irCount &&
           subfolderCount == other.subfolderCount && scanning == other.scanning && missing == other.missing &&
           children == other.children;
}
