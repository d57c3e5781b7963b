// Global variables: the parameters of the device "global", which has no bus
// and no driver.

#include "driver.h"
#include "errno.h"
#include "globalvar.h"
#include "init.h"
#include "malloc.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit device_d global_device = {
	.name = "global",
	.id = DEVICE_ID_SOLE,
};

int globalvar_add(const char *name, param_set_fn set, param_get_fn get, unsigned long flags)
{
	return dev_add_param(&global_device, name, set, get, flags);
}

int globalvar_add_simple(const char *name)
{
	return globalvar_add(name, nullptr, nullptr, 0);
}

static bool has_prefix(const char *name, const char *match)
{
	return !strncmp(name, match, strlen(match));
}

// The values are the scripts' texts, as long as they make them: null when
// the heap cannot hold the joined text.
char *globalvar_get_match(const char *match, const char *separator)
{
	char *val = nullptr;

	for (param_d &p : global_device.parameters) {
		if (!has_prefix(p.name, match))
			continue;
		const char *v = dev_get_param(&global_device, p.name);
		if (!v)
			v = "";
		char *joined = val ? asprintf("%s%s%s", val, separator, v) : strdup(v);
		free(val);
		if (!joined)
			return nullptr;
		val = joined;
	}

	return val ? val : strdup("");
}

int globalvar_set_match(const char *match, const char *val)
{
	int ret = 0;
	for (param_d &p : global_device.parameters)
		if (has_prefix(p.name, match))
			// A variable whose setter refuses the value keeps its
			// own; the others are set all the same. Only a lack of
			// memory is told: the value was not refused, it was lost.
			if (dev_set_param(&global_device, p.name, val) == -ENOMEM)
				ret = -ENOMEM;
	return ret;
}

static int globalvar_init()
{
	return register_device(&global_device);
}
postconsole_initcall(globalvar_init);

} // namespace vexmoor
