// The assertion recorder moved to the shared test support, where every subsystem's tests reach it.
#pragma once

#include "support/assert_recorder.h"
