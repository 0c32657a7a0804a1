// Precompiled for the test suites: core.hpp plus GoogleTest.
// Same rule as records.hpp: third-party and standard headers only, none of the project's own.
#pragma once

#include "core.hpp"

#include <future>

#include <gtest/gtest.h>
