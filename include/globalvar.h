// Global variables: the parameters of the device "global".
#pragma once

#include "param.h"

namespace vexmoor {

extern device_d global_device;

[[nodiscard]] int globalvar_add(const char *name, param_set_fn set, param_get_fn get,
				unsigned long flags);
[[nodiscard]] int globalvar_add_simple(const char *name);
// Null when the heap cannot hold the joined values.
[[nodiscard]] char *globalvar_get_match(const char *match, const char *separator);
// -ENOMEM when the heap could not hold the value for one of them (that one
// keeps its old value, the others are set), else 0.
int globalvar_set_match(const char *match, const char *val);

} // namespace vexmoor
