#include "dict/text_dict.h"
