// Registered clipboard formats: a name gives a format number that stays the same for the
// life of the process, the same number for the same name whatever its case.
//
// Numbers of registered formats lie from 0xC000 to 0xFFFF, above the standard formats
// (CF_TEXT 1, CF_HDROP 15, ...). They name a format inside this process only: data leaves
// the process under MIME types, never under these numbers.
#pragma once

#include "platform/system/Types.h"

// The format number of `name`; 0 (with the last error set) for a nil or empty name, or
// when all numbers are taken.
UINT RegisterClipboardFormatW(LPCWSTR name);

// The name a registered format was first registered with, copied into `name` with a
// terminating zero (cut to maxCount - 1 characters); the number of characters copied, 0
// for a number that names no registered format.
int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount);
