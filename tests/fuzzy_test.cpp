#include "fuzzy.h"

#include <gtest/gtest.h>
