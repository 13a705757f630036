// The one check for item ID lists that arrive from outside the process (clipboard, drag
// and drop, shortcut files, stored settings). Every reader of such bytes passes them
// through here before any list function touches them.
#pragma once

#include <cstddef>

#include "platform/shell/ShellApi.h"

// The list's full byte size (terminator included) when `data` holds a well-formed list
// within its first `size` bytes: every item ID counts at least its own two count bytes,
// none runs past the buffer, and a 16-bit zero ends the list. 0 otherwise.
size_t ILCheckSize(const void* data, size_t size);

// A task-allocated copy of the list at `data` when ILCheckSize accepts it; nullptr
// otherwise.
PItemIDList ILCloneChecked(const void* data, size_t size);
