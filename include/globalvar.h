// Global variables: the parameters of the device "global".
#pragma once

#include "param.h"

namespace vexmoor {

extern device_d global_device;

[[nodiscard]] int globalvar_add(const char *name, param_set_fn set, param_get_fn get,
				unsigned long flags);
[[nodiscard]] int globalvar_add_simple(const char *name);
[[nodiscard]] char *globalvar_get_match(const char *match, const char *separator);
void globalvar_set_match(const char *match, const char *val);

} // namespace vexmoor
