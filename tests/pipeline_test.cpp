#include "pipeline.h"

#include <gtest/gtest.h>
