#include "gerar_percentuais.h"
