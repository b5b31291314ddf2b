#pragma once
#include "Dsp/Filter.h"
#include "Library/Index.h"
