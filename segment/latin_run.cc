#include "segment/latin_run.h"
