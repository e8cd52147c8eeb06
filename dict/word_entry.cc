#include "dict/word_entry.h"
