// Global variables: the parameters of the device "global", which has no bus
// and no driver.

#include "driver.h"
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

char *globalvar_get_match(const char *match, const char *separator)
{
	char *val = nullptr;

	for (param_d &p : global_device.parameters) {
		if (!has_prefix(p.name, match))
			continue;
		const char *v = dev_get_param(&global_device, p.name);
		if (!v)
			v = "";
		if (!val) {
			val = xstrdup(v);
		} else {
			char *joined = asprintf("%s%s%s", val, separator, v);
			if (!joined)
				panic("ERROR: out of memory\n");
			free(val);
			val = joined;
		}
	}

	return val ? val : xstrdup("");
}

void globalvar_set_match(const char *match, const char *val)
{
	for (param_d &p : global_device.parameters)
		if (has_prefix(p.name, match))
			// A variable whose setter refuses the value keeps its
			// own; the others are set all the same.
			(void)dev_set_param(&global_device, p.name, val);
}

static int globalvar_init()
{
	return register_device(&global_device);
}
postconsole_initcall(globalvar_init);

} // namespace vexmoor
