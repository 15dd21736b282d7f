#include "gerar_percentuais.h"

#include <gtest/gtest.h>
