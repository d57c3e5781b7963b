// Shell variables: a stack of contexts with local and exported variables;
// a name with a dot addresses a device parameter instead.
#pragma once

#include "intrusive_list.h"
#include "types.h"

namespace vexmoor {

struct variable_d {
	list_node list; // in a context's local or global list
	char *name;
	char *data;
};

using variable_list = intrusive_list<&variable_d::list>;

struct env_context {
	env_context *parent;
	variable_list local;
	variable_list global;
};

const char *getenv(const char *name);
[[nodiscard]] int setenv(const char *name, const char *value);
[[nodiscard]] int export_var(const char *varname);
[[nodiscard]] int env_push_context();
[[nodiscard]] int env_pop_context();
env_context *get_current_context();
char *var_name(variable_d *var);
char *var_val(variable_d *var);
void export_env_ull(const char *name, unsigned long long val);
// The variable read as a number in base 0 (0 when unset). One above max,
// or too large for 64 bits, prints "NAME: NUMBER: number too large" and
// gives -ERANGE: a wrapped number is not what the user set.
[[nodiscard]] int getenv_ull(const char *name, u64 *val, u64 max = ~static_cast<u64>(0));

} // namespace vexmoor
