#pragma once
#include "Common/Paths.h"
