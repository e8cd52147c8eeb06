#include "dict/mem_pool.h"
