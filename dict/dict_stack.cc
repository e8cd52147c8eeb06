#include "dict/dict_stack.h"
