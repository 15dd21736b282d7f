#include "pdf_utils.h"

#include <gtest/gtest.h>
