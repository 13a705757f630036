// Loadable modules: the platform's libraries with entry points reached by name or ordinal.
//
// The platform's shell library is part of this layer, so its "module" is a table of entry
// points registered in process. Tests can hide a module or a single entry point to exercise
// the fallback paths of code that copes with a missing one.
#pragma once

#include <QString>
#include <initializer_list>

#include "platform/system/Types.h"

struct TModuleEntry {
  WORD Ordinal;        // 0 when the entry has no ordinal
  const char* Name;    // nullptr when the entry has no name
  FARPROC Proc;
};

// Registers a module under its file name (compared case-insensitively). Done once at start
// by the module's implementation; registering a name twice replaces its table.
void RegisterPlatformModule(const QString& fileName, std::initializer_list<TModuleEntry> entries);

// Registers the modules that this layer implements (the shell library); called once.
void RegisterBuiltinPlatformModules();

// Loads the module: a new handle (reference counted) or nullptr with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryW(const QString& fileName);
// An entry point by name or, when procName is MAKEINTRESOURCEA(n), by ordinal n; nullptr
// with ERROR_PROC_NOT_FOUND when the module has no such entry.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// For tests: makes LoadLibraryW fail for a module, or GetProcAddress for one ordinal of it.
void SetPlatformModuleHidden(const QString& fileName, bool hidden);
void SetPlatformOrdinalHidden(const QString& fileName, WORD ordinal, bool hidden);
