#include "rules/rule_query.h"
