// Shell variables and their contexts. A dotted name is a device parameter:
// the device's full name before the first dot, the parameter after it.

#include "driver.h"
#include "environment.h"
#include "errno.h"
#include "malloc.h"
#include "param.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

constinit static env_context root = {
	.parent = nullptr,
};
constinit static env_context *context = &root;

env_context *get_current_context()
{
	return context;
}

char *var_name(variable_d *var)
{
	return var->name;
}

char *var_val(variable_d *var)
{
	return var->data;
}

static variable_d *find_var(variable_list *l, const char *name)
{
	for (variable_d &v : *l)
		if (!strcmp(v.name, name))
			return &v;
	return nullptr;
}

static const char *getenv_raw(variable_list *l, const char *name)
{
	variable_d *v = find_var(l, name);
	return v ? v->data : nullptr;
}

static void free_var(variable_list *l, variable_d *v)
{
	l->remove(*v);
	free(v->name);
	free(v->data);
	free(v);
}

static int setenv_raw(variable_list *l, const char *name, const char *value)
{
	variable_d *v = find_var(l, name);

	// A value is as long as a script makes it: one the heap cannot hold
	// is refused, and the variable keeps what it had.
	if (v) {
		if (value) {
			char *data = strdup(value);
			if (!data)
				return -ENOMEM;
			free(v->data);
			v->data = data;
		} else {
			free_var(l, v);
		}
		return 0;
	}

	if (!value)
		return 0;

	// The name is the script's text too.
	char *data = strdup(value);
	char *copy = data ? strdup(name) : nullptr;
	v = copy ? static_cast<variable_d *>(calloc(1, sizeof(*v))) : nullptr;
	if (!v) {
		free(copy);
		free(data);
		return -ENOMEM;
	}
	v->name = copy;
	v->data = data;
	l->push_back(*v);
	return 0;
}

// Splits a dotted name into its device and parameter; false without a dot.
// The device is null when no device has that name.
static bool split_dotted(const char *name, device_d **dev, const char **param)
{
	const char *dot = strchr(name, '.');
	if (!dot)
		return false;

	// A device's full name fits in DEV_ID_SIZE: a longer part before the
	// dot names no device and needs no copy.
	char devname[DEV_ID_SIZE];
	const size_t len = static_cast<size_t>(dot - name);
	*dev = nullptr;
	if (len < sizeof(devname)) {
		memcpy(devname, name, len);
		devname[len] = 0;
		*dev = get_device_by_name(devname);
	}
	*param = dot + 1;
	return true;
}

const char *getenv(const char *name)
{
	device_d *dev;
	const char *param;

	if (split_dotted(name, &dev, &param))
		return dev ? dev_get_param(dev, param) : nullptr;

	const char *val = getenv_raw(&context->local, name);
	if (val)
		return val;

	for (env_context *c = context; c; c = c->parent) {
		val = getenv_raw(&c->global, name);
		if (val)
			return val;
	}
	return nullptr;
}

int setenv(const char *name, const char *value)
{
	device_d *dev;
	const char *param;

	if (value && !*value)
		value = nullptr;

	if (split_dotted(name, &dev, &param)) {
		int ret = dev ? dev_set_param(dev, param, value) : -ENODEV;
		errno = -ret;
		if (ret < 0)
			perror("set parameter");
		return ret;
	}

	if (find_var(&context->global, name))
		return setenv_raw(&context->global, name, value);
	return setenv_raw(&context->local, name, value);
}

int export_var(const char *varname)
{
	const char *val = getenv_raw(&context->local, varname);
	if (!val)
		return 0;

	// Moved only once the copy is there.
	int ret = setenv_raw(&context->global, varname, val);
	if (ret)
		return ret;
	setenv_raw(&context->local, varname, nullptr);
	return 0;
}

int env_push_context()
{
	env_context *c = static_cast<env_context *>(xzalloc(sizeof(*c)));
	c->parent = context;
	context = c;
	return 0;
}

int env_pop_context()
{
	if (context == &root)
		return -EINVAL;

	env_context *c = context;
	for (variable_d &v : c->local)
		free_var(&c->local, &v);
	for (variable_d &v : c->global)
		free_var(&c->global, &v);
	context = c->parent;
	free(c);
	return 0;
}

void export_env_ull(const char *name, unsigned long long val)
{
	char buf[24];
	snprintf(buf, sizeof(buf), "%lld", val);
	// A plain variable: neither call can fail.
	(void)setenv(name, buf);
	(void)export_var(name);
}

int getenv_ull(const char *name, u64 *val, u64 max)
{
	const char *text = getenv(name);
	*val = 0;
	return text ? parse_number(text, nullptr, 0, val, max, name) : 0;
}

} // namespace vexmoor
