// The directory walker: one path buffer and a stack of open directories on
// the heap, so that a deep tree costs heap, never the loader's small stack.
// Its bounds (include/recursive_action.h) end the walk of any tree.

#include "recursive_action.h"

#include "errno.h"
#include "fs.h"
#include "libbb.h"
#include "malloc.h"
#include "string.h"

namespace vexmoor {

static_assert(2 * RECURSIVE_ACTION_MAX_DEPTH >= RECURSIVE_ACTION_PATH_MAX,
	      "a path within the bound must never be deeper than the depth bound");

namespace {

// One directory being walked: its listing, the length of its path in the
// walk's buffer, what it was found to be, and whether an entry failed.
struct walk_level {
	walk_level *up;
	DIR *dir;
	size_t len;
	struct stat st;
	unsigned int depth;
	int status;
};

struct walk {
	unsigned int flags;
	recursive_action_fn fileAction;
	recursive_action_fn dirAction;
	void *userData;
	recursive_action_fault *fault;
	char *path;          // RECURSIVE_ACTION_PATH_MAX + 1 bytes
	walk_level *top;
};

// What visiting one path came to.
enum class visit { ok, failed, entered, stopped };

void stop(walk &w, int error, const char *path)
{
	if (w.fault) {
		w.fault->error = error;
		safe_strncpy(w.fault->path, path, sizeof(w.fault->path));
	}
}

int run(recursive_action_fn action, walk &w, struct stat *st, unsigned int depth)
{
	return action ? action(w.path, st, w.userData, static_cast<int>(depth)) : 1;
}

// Examines w.path: the action of a file, or of a directory that is not
// entered; a directory to be walked gets a level of its own.
visit visit_path(walk &w, unsigned int depth)
{
	struct stat st;
	int ret = (w.flags & ACTION_FOLLOWLINKS) ? stat(w.path, &st) : lstat(w.path, &st);
	if (ret < 0) {
		stop(w, -ret, w.path);
		return visit::stopped;
	}

	if (!S_ISDIR(st.st_mode))
		return run(w.fileAction, w, &st, depth) ? visit::ok : visit::failed;
	if (!(w.flags & ACTION_RECURSE))
		return run(w.dirAction, w, &st, depth) ? visit::ok : visit::failed;

	if (!(w.flags & ACTION_DEPTHFIRST) && w.dirAction) {
		ret = run(w.dirAction, w, &st, depth);
		if (!ret)
			return visit::failed;
		if (ret == ACTION_SKIP)
			return visit::ok;
	}

	walk_level *level = static_cast<walk_level *>(malloc(sizeof(*level)));
	if (!level) {
		stop(w, ENOMEM, w.path);
		return visit::stopped;
	}
	level->dir = opendir(w.path);
	if (!level->dir) {
		free(level);
		stop(w, errno ? errno : EIO, w.path);
		return visit::stopped;
	}
	level->up = w.top;
	level->len = strlen(w.path);
	level->st = st;
	level->depth = depth;
	level->status = 1;
	w.top = level;
	return visit::entered;
}

// Closes the top directory and runs its action after the entries; the
// status of the directory as a whole.
int leave(walk &w)
{
	walk_level *level = w.top;
	w.top = level->up;
	(void)closedir(level->dir); // a listing has nothing to lose
	w.path[level->len] = 0;
	int status = level->status;
	if ((w.flags & ACTION_DEPTHFIRST) && !run(w.dirAction, w, &level->st, level->depth))
		status = 0;
	free(level);
	return status;
}

// Puts "/" (unless the directory's path ends in one) and name after the
// top directory's path; false when the result would be longer than the
// bound.
bool enter_name(walk &w, const char *name)
{
	size_t len = w.top->len;
	const bool slash = !len || w.path[len - 1] != '/';
	const size_t need = len + (slash ? 1 : 0) + strlen(name);
	if (need > RECURSIVE_ACTION_PATH_MAX) {
		// Name the path as far as it goes.
		size_t room = RECURSIVE_ACTION_PATH_MAX - len;
		if (slash && room) {
			w.path[len++] = '/';
			room--;
		}
		safe_strncpy(w.path + len, name, room + 1);
		return false;
	}
	if (slash)
		w.path[len++] = '/';
	strcpy(w.path + len, name);
	return true;
}

} // namespace

int recursive_action(const char *fileName, unsigned int flags, recursive_action_fn fileAction,
		     recursive_action_fn dirAction, void *userData, unsigned int depth,
		     recursive_action_fault *fault)
{
	if (fault) {
		fault->error = 0;
		fault->path[0] = 0;
	}
	walk w = {
		.flags = flags,
		.fileAction = fileAction,
		.dirAction = dirAction,
		.userData = userData,
		.fault = fault,
	};

	if (strlen(fileName) > RECURSIVE_ACTION_PATH_MAX) {
		stop(w, ENAMETOOLONG, fileName);
		return 0;
	}
	w.path = static_cast<char *>(malloc(RECURSIVE_ACTION_PATH_MAX + 1));
	if (!w.path) {
		stop(w, ENOMEM, fileName);
		return 0;
	}
	strcpy(w.path, fileName);

	int result = 0;
	switch (visit_path(w, depth)) {
	case visit::ok:
		result = 1;
		break;
	case visit::failed:
	case visit::stopped:
		break;
	case visit::entered:
		for (;;) {
			dirent *e = readdir(w.top->dir);
			if (!e) {
				int status = leave(w);
				if (!w.top) {
					result = status;
					break;
				}
				if (!status)
					w.top->status = 0;
				continue;
			}
			// A crafted file system could give names that leave the tree.
			if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || strchr(e->d_name, '/'))
				continue;
			if (!enter_name(w, e->d_name) || w.top->depth >= RECURSIVE_ACTION_MAX_DEPTH) {
				stop(w, ENAMETOOLONG, w.path);
				break;
			}
			visit v = visit_path(w, w.top->depth + 1);
			if (v == visit::stopped)
				break;
			if (v == visit::failed)
				w.top->status = 0;
			if (v != visit::entered)
				w.path[w.top->len] = 0;
		}
		break;
	}

	// After a fault every directory still open is closed without its
	// action.
	while (walk_level *level = w.top) {
		w.top = level->up;
		(void)closedir(level->dir); // a listing has nothing to lose
		free(level);
	}
	free(w.path);
	if (fault && fault->error)
		return 0;
	return result;
}

} // namespace vexmoor
