// Typed intrusive doubly linked lists: the node lives in the record and the
// list's type names the member, so a list of mounts can never be walked as a
// list of devices. The list owns its head; linking a node that is already on a
// list, or unlinking one that is not, is a bug that stops the loader.
//
//	struct device_d { list_node list; ... };
//	constinit intrusive_list<&device_d::list> device_list;
//	for (device_d &dev : device_list) ...
//
// A list or node whose memory is all zero (a record from xzalloc) is a valid
// empty list or unlinked node, so records need no constructor.
//
// owner_of<&T::member>(p) is the one place that turns a member back into
// the record that holds it: the lists use it for their nodes, and records
// embedded in others (a clock kind's clk, a card area's block device) use
// it as their typed accessor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmoor {

[[noreturn]] void intrusive_list_bug(const char *what);

struct list_node {
	list_node *next = nullptr;
	list_node *prev = nullptr;

	constexpr list_node() = default;
	list_node(const list_node &) = delete;
	list_node &operator=(const list_node &) = delete;

	bool is_linked() const { return next != nullptr && next != this; }
};

namespace detail {

template <typename M>
struct member_traits;

template <typename T, typename M>
struct member_traits<M T::*> {
	using record = T;
	using member = M;
};

// The offset of the member in its record, without a null-object probe:
// computed on a suitably aligned buffer.
template <auto Member>
std::uintptr_t member_offset()
{
	using record = typename member_traits<decltype(Member)>::record;
	alignas(record) unsigned char buf[sizeof(record)];
	auto *r = reinterpret_cast<record *>(buf);
	return reinterpret_cast<std::uintptr_t>(&(r->*Member)) - reinterpret_cast<std::uintptr_t>(r);
}

} // namespace detail

template <auto Member>
typename detail::member_traits<decltype(Member)>::record *
owner_of(typename detail::member_traits<decltype(Member)>::member *m)
{
	using record = typename detail::member_traits<decltype(Member)>::record;
	return reinterpret_cast<record *>(reinterpret_cast<std::uintptr_t>(m) -
					  detail::member_offset<Member>());
}

template <auto Member>
class intrusive_list {
public:
	using record = typename detail::member_traits<decltype(Member)>::record;

	constexpr intrusive_list() = default;
	intrusive_list(const intrusive_list &) = delete;
	intrusive_list &operator=(const intrusive_list &) = delete;

	static record *owner(list_node *node) { return owner_of<Member>(node); }
	static list_node &node_of(record &r) { return r.*Member; }
	static const list_node &node_of(const record &r) { return r.*Member; }

	template <typename R, typename N>
	class basic_iterator {
	public:
		basic_iterator(N *n, N *h) : node(n), head(h), next(n == h ? h : n->next) {}
		R &operator*() const { return *owner(const_cast<list_node *>(node)); }
		R *operator->() const { return owner(const_cast<list_node *>(node)); }
		// The next node is read before the body runs, so the current record
		// may be unlinked while iterating.
		basic_iterator &operator++()
		{
			node = next;
			next = node == head ? head : node->next;
			return *this;
		}
		bool operator==(const basic_iterator &o) const { return node == o.node; }
		bool operator!=(const basic_iterator &o) const { return node != o.node; }

	private:
		N *node;
		N *head;
		N *next;
	};
	using iterator = basic_iterator<record, list_node>;
	using const_iterator = basic_iterator<const record, const list_node>;

	iterator begin() { return iterator(first_node(), &head); }
	iterator end() { return iterator(&head, &head); }
	const_iterator begin() const { return const_iterator(first_node(), &head); }
	const_iterator end() const { return const_iterator(&head, &head); }

	bool empty() const { return head.next == nullptr || head.next == &head; }
	std::size_t size() const
	{
		std::size_t n = 0;
		for (const auto &r : *this) {
			(void)r;
			n++;
		}
		return n;
	}
	record *first() { return empty() ? nullptr : owner(head.next); }
	record *last() { return empty() ? nullptr : owner(head.prev); }
	const record *first() const { return empty() ? nullptr : owner(head.next); }
	const record *last() const { return empty() ? nullptr : owner(head.prev); }

	void push_back(record &r) { link(node_of(r), head_node()->prev, head_node()); }
	void push_front(record &r) { link(node_of(r), head_node(), head_node()->next); }
	// Inserts r before pos (which is on this list).
	void insert_before(record &pos, record &r)
	{
		list_node &p = node_of(pos);
		if (!p.is_linked())
			intrusive_list_bug("insert before an unlinked node");
		link(node_of(r), p.prev, &p);
	}
	// Unlinks the first record and returns it; null when the list is empty.
	record *pop_front()
	{
		record *r = first();
		if (r)
			remove(*r);
		return r;
	}
	void remove(record &r)
	{
		list_node &n = node_of(r);
		if (!n.is_linked())
			intrusive_list_bug("unlink of a node that is not on a list");
		n.prev->next = n.next;
		n.next->prev = n.prev;
		n.next = nullptr;
		n.prev = nullptr;
	}
	static bool is_linked(const record &r) { return node_of(r).is_linked(); }

	// Next and previous records, or nullptr at the ends.
	record *next(record &r)
	{
		list_node *n = node_of(r).next;
		return n == &head ? nullptr : owner(n);
	}
	record *prev(record &r)
	{
		list_node *n = node_of(r).prev;
		return n == &head ? nullptr : owner(n);
	}

private:
	list_node *head_node()
	{
		if (head.next == nullptr) {
			head.next = &head;
			head.prev = &head;
		}
		return &head;
	}
	list_node *first_node() { return empty() ? &head : head.next; }
	const list_node *first_node() const { return empty() ? &head : head.next; }
	static void link(list_node &n, list_node *prev, list_node *next)
	{
		if (n.is_linked())
			intrusive_list_bug("link of a node that is already on a list");
		next->prev = &n;
		n.next = next;
		n.prev = prev;
		prev->next = &n;
	}

	list_node head;
};

} // namespace vexmoor
