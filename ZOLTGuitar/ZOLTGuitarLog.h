#pragma once

#include "Platform/Log.h"

// The library's log channel, subsystem "ZOLTGuitar", category "shapeCache". It
// writes only when ZOLT_GUITAR_SHAPE_CACHE_DEBUG is in the environment.
const Platform::Logger& shapeCacheLog();
