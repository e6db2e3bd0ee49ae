#pragma once

// Everything of the MVHelper namespace. Safe from any thread, as each header it includes says.
#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVHelperMotion.h"
