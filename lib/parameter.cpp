// Device parameters: plain text parameters and integer ones bound to a
// driver's variable.

#include "driver.h"
#include "errno.h"
#include "malloc.h"
#include "param.h"
#include "stdio.h"
#include "string.h"

namespace vexmoor {

// Parameter names are kept as owned copies; a name this long is a bug of
// its creator, not something to store.
constexpr size_t MAX_PARAM_NAME = 64;

param_d *get_param_by_name(device_d *dev, const char *name)
{
	for (param_d &p : dev->parameters)
		if (!strcmp(p.name, name))
			return &p;
	return nullptr;
}

const char *dev_get_param(device_d *dev, const char *name)
{
	param_d *param = get_param_by_name(dev, name);
	if (!param) {
		errno = EINVAL;
		return nullptr;
	}
	return param->get(dev, param);
}

int dev_set_param(device_d *dev, const char *name, const char *val)
{
	if (!dev) {
		errno = ENODEV;
		return -ENODEV;
	}

	param_d *param = get_param_by_name(dev, name);
	if (!param) {
		errno = EINVAL;
		return -EINVAL;
	}

	if (param->flags & PARAM_FLAG_RO) {
		errno = EACCES;
		return -EACCES;
	}

	int ret = param->set(dev, param, val);
	if (ret)
		errno = -ret;
	return ret;
}

// The value is a script's text, as long as it makes it: one the heap cannot
// hold is refused with -ENOMEM and the parameter keeps the text it had.
int dev_param_set_generic(device_d *dev, param_d *p, const char *val)
{
	char *copy = nullptr;
	if (val) {
		copy = strdup(val);
		if (!copy)
			return -ENOMEM;
	}
	free(p->value);
	p->value = copy;
	return 0;
}

static const char *param_get_generic(device_d *dev, param_d *p)
{
	return p->value ? p->value : "";
}

// Common to every kind: refuses a duplicate or oversized name, else fills in
// and links the record. The shell's "global" creates parameters as often as
// a script runs it, so the heap may be full: -ENOMEM then.
static int dev_add_param_record(param_d *param, device_d *dev, const char *name, param_set_fn set,
			   param_get_fn get, unsigned long flags)
{
	if (get_param_by_name(dev, name))
		return -EEXIST;
	if (strnlen(name, MAX_PARAM_NAME) >= MAX_PARAM_NAME)
		return -EINVAL;

	param->name = strdup(name);
	if (!param->name)
		return -ENOMEM;
	param->set = set ? set : dev_param_set_generic;
	param->get = get ? get : param_get_generic;
	param->dev = dev;
	param->flags = static_cast<unsigned int>(flags);
	dev->parameters.push_back(*param);
	return 0;
}

int dev_add_param(device_d *dev, const char *name, param_set_fn set, param_get_fn get,
		  unsigned long flags)
{
	param_d *param = static_cast<param_d *>(calloc(1, sizeof(*param)));
	if (!param)
		return -ENOMEM;
	int ret = dev_add_param_record(param, dev, name, set, get, flags);
	if (ret)
		free(param);
	return ret;
}

static const char *param_int_get(device_d *dev, param_d *p);

// Only dev_add_param_int makes parameters with this getter, so it tells the
// kind.
param_int *to_param_int(param_d *p)
{
	return p->get == param_int_get ? static_cast<param_int *>(p) : nullptr;
}

static int param_int_set(device_d *dev, param_d *p, const char *val)
{
	param_int *pi = static_cast<param_int *>(p);

	if (!val)
		return -EINVAL;

	// A number past 32 bits is refused: wrapped, 0x112345678 would set
	// (and write to the card) 0x12345678.
	u32 v;
	if (parse_number_32(val, nullptr, &v))
		return -ERANGE;
	int old = *pi->value;
	*pi->value = static_cast<int>(v);

	if (pi->flags & PARAM_INT_FLAG_BOOL)
		*pi->value = !!*pi->value;

	if (pi->set) {
		int ret = pi->set(p, p->driver_priv);
		if (ret) {
			*pi->value = old;
			return ret;
		}
	}
	return 0;
}

static const char *param_int_get(device_d *dev, param_d *p)
{
	param_int *pi = static_cast<param_int *>(p);

	if (pi->get && pi->get(p, p->driver_priv))
		return nullptr;

	char *text = asprintf(pi->format, *pi->value);
	if (!text)
		return nullptr;
	free(p->value);
	p->value = text;
	return p->value;
}

param_d *dev_add_param_int(device_d *dev, const char *name, int (*set)(param_d *p, void *priv),
			   int (*get)(param_d *p, void *priv), int *value, const char *format,
			   void *priv)
{
	param_int *pi = static_cast<param_int *>(calloc(1, sizeof(*pi)));
	if (!pi)
		return ERR_PTR<param_d>(-ENOMEM);

	int ret = dev_add_param_record(pi, dev, name, param_int_set, param_int_get, 0);
	if (ret) {
		free(pi);
		return ERR_PTR<param_d>(ret);
	}

	pi->value = value;
	pi->format = format;
	pi->set = set;
	pi->get = get;
	pi->driver_priv = priv;
	return pi;
}

param_d *dev_add_param_bool(device_d *dev, const char *name, int (*set)(param_d *p, void *priv),
			    int (*get)(param_d *p, void *priv), int *value, void *priv)
{
	param_d *p = dev_add_param_int(dev, name, set, get, value, "%d", priv);
	if (!IS_ERR(p))
		static_cast<param_int *>(p)->flags |= PARAM_INT_FLAG_BOOL;
	return p;
}

} // namespace vexmoor
