/*
 * Supplies one logger, built on the first call and shared afterwards.
 */
#include "ZOLTGuitar/ZOLTGuitarLog.h"

const Platform::Logger& shapeCacheLog() {
    static const Platform::Logger log("ZOLTGuitar", "shapeCache", "ZOLT_GUITAR_SHAPE_CACHE_DEBUG");
    return log;
}
