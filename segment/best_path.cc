#include "segment/best_path.h"
