#include "leitor_planilha.h"

#include <gtest/gtest.h>
