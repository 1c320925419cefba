#pragma once

// The switch items are made by the sidebar; the menu bar reads the same type.
#include "app/workspace/sidebar/RepositorySwitchItem.h"
