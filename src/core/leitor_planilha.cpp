#include "leitor_planilha.h"
