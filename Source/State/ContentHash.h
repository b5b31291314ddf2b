#pragma once

// The digests moved to the IR module; this name stays for code that still includes it here.
#include "IR/ContentHash.h"
