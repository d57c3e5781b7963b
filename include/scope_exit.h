// Runs a function when the scope ends, unless released: the cleanup of an
// operation that must undo what it claimed on every failure path.
#pragma once

#include <utility>

namespace vexmoor {

template <typename F>
class scope_exit {
public:
	explicit scope_exit(F f) : fn(std::move(f)) {}
	scope_exit(const scope_exit &) = delete;
	scope_exit &operator=(const scope_exit &) = delete;
	~scope_exit()
	{
		if (armed)
			fn();
	}
	void release() { armed = false; }

private:
	F fn;
	bool armed = true;
};

} // namespace vexmoor
