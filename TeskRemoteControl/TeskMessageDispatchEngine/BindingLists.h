#pragma once

// The binding lists the dispatcher owns are the configuration window's models.
#include "TeskRemoteControl/Editor/BindingLists.h"
