// The allocation counter's replacements of the global allocation functions.
#define TESK_ALLOCATION_COUNTER_DEFINE
#include "TestSupport/AllocationCounter.h"
