// Intrusive doubly linked lists. A record keeps its list_head nodes; a typed
// view (list_of) turns a list into a range of records without casts at the
// call sites.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexmoor {

struct list_head {
	list_head *next;
	list_head *prev;
};

#define LIST_HEAD_INIT(name) { &(name), &(name) }

inline void INIT_LIST_HEAD(list_head *l)
{
	l->next = l;
	l->prev = l;
}

inline void __list_add(list_head *n, list_head *prev, list_head *next)
{
	next->prev = n;
	n->next = next;
	n->prev = prev;
	prev->next = n;
}

// Insert after head.
inline void list_add(list_head *n, list_head *head)
{
	__list_add(n, head, head->next);
}

// Insert before head, that is at the tail of the list headed by head.
inline void list_add_tail(list_head *n, list_head *head)
{
	__list_add(n, head->prev, head);
}

inline void list_del(list_head *entry)
{
	entry->next->prev = entry->prev;
	entry->prev->next = entry->next;
	entry->next = entry;
	entry->prev = entry;
}

inline bool list_empty(const list_head *head)
{
	return head->next == head;
}

inline bool list_is_linked(const list_head *node)
{
	return node->next != nullptr && node->next != node;
}

// The record that holds a node, found through the member pointer. This is the
// only place that computes a container from a member.
template <typename T, typename M>
inline T *container_of_member(M *node, M T::*member)
{
	const T *probe = nullptr;
	auto offset = reinterpret_cast<std::uintptr_t>(&(probe->*member));
	return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(node) - offset);
}

template <typename T>
class list_view {
public:
	class iterator {
	public:
		iterator(list_head *n, list_head T::*m) : node(n), next(n->next), member(m) {}
		T &operator*() const { return *container_of_member(node, member); }
		T *operator->() const { return container_of_member(node, member); }
		// The next node is read before the body runs, so the current record
		// may be unlinked while iterating.
		iterator &operator++()
		{
			node = next;
			next = node->next;
			return *this;
		}
		bool operator==(const iterator &o) const { return node == o.node; }
		bool operator!=(const iterator &o) const { return node != o.node; }

	private:
		list_head *node;
		list_head *next;
		list_head T::*member;
	};

	list_view(list_head T::*m, list_head *h) : member(m), head(h) {}
	iterator begin() const { return iterator(head->next, member); }
	iterator end() const { return iterator(head, member); }
	bool empty() const { return list_empty(head); }
	T *first() const { return empty() ? nullptr : container_of_member(head->next, member); }
	T *last() const { return empty() ? nullptr : container_of_member(head->prev, member); }

private:
	list_head T::*member;
	list_head *head;
};

template <typename T>
inline list_view<T> list_of(list_head T::*member, list_head &head)
{
	return list_view<T>(member, &head);
}

template <typename T>
inline list_view<T> list_of(list_head T::*member, list_head *head)
{
	return list_view<T>(member, head);
}

template <typename T>
inline T *list_entry(list_head *node, list_head T::*member)
{
	return container_of_member(node, member);
}

} // namespace vexmoor
