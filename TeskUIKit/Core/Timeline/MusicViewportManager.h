#pragma once

#include "TeskUIKit/Core/MusicViewportManager.h"
