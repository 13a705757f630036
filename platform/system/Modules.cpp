/*
 * Keeps the process's modules in a table keyed by lowercased file name, and serves LoadLibraryW,
 * GetProcAddress and FreeLibrary from it. A handle is the address of a module's record and is
 * accepted only while that record's load count is above zero. Lookups go through Modules(), which
 * registers the built-in modules on its first call; RegisterPlatformModule writes to the table
 * directly. The test switches can hide a whole module from loading, or single ordinals from
 * lookup.
 */
#include "platform/system/Modules.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

struct TModule {
  QString FileName;
  std::vector<TModuleEntry> Entries;
  std::set<WORD> HiddenOrdinals;
  bool Hidden = false;
  // Each LoadLibraryW raises this and each FreeLibrary lowers it; records are never erased, so a
  // handle's address stays valid after the last free.
  int LoadCount = 0;
};

// Lives as long as the process: other process-wide objects free their modules at exit,
// in whatever order the exit handlers run.
std::map<QString, std::unique_ptr<TModule>>& ModuleTable() {
  static auto* modules = new std::map<QString, std::unique_ptr<TModule>>;
  return *modules;
}

std::map<QString, std::unique_ptr<TModule>>& Modules() {
  // The platform's own modules are registered on first use, so that nothing depends on the
  // order in which static objects start.
  static const bool registered = [] {
    RegisterBuiltinPlatformModules();
    return true;
  }();
  (void)registered;
  return ModuleTable();
}

QString Key(const QString& fileName) {
  QString k = fileName.toLower();
  // "shell32" and "shell32.dll" name the same module, as they do for the platform loader.
  if (!k.contains(QLatin1Char('.'))) k += QStringLiteral(".dll");
  return k;
}

TModule* FromHandle(HMODULE h) {
  for (auto& [key, m] : Modules())
    if (reinterpret_cast<HMODULE>(m.get()) == h && m->LoadCount > 0) return m.get();
  return nullptr;
}

}  // namespace

void RegisterPlatformModule(const QString& fileName, std::initializer_list<TModuleEntry> entries) {
  auto& slot = ModuleTable()[Key(fileName)];
  if (!slot) slot = std::make_unique<TModule>();
  slot->FileName = fileName;
  slot->Entries.assign(entries.begin(), entries.end());
}

HMODULE LoadLibraryW(const QString& fileName) {
  auto it = Modules().find(Key(fileName));
  // A record with no entries was made only by a hide switch, so it cannot load.
  if (it == Modules().end() || it->second->Hidden || it->second->Entries.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++it->second->LoadCount;
  return reinterpret_cast<HMODULE>(it->second.get());
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(QString::fromUtf16(fileName));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  TModule* m = FromHandle(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (procName) {
    if (IS_INTRESOURCE(procName)) {
      // Entries without an ordinal hold 0, which the test below excludes, so MAKEINTRESOURCEA(0)
      // finds nothing.
      const WORD ordinal = LOWORD(reinterpret_cast<uintptr_t>(procName));
      if (!m->HiddenOrdinals.contains(ordinal))
        for (const auto& e : m->Entries)
          if (e.Ordinal != 0 && e.Ordinal == ordinal) return e.Proc;
    } else {
      // Hiding an ordinal also hides the entry's name.
      for (const auto& e : m->Entries)
        if (e.Name && std::strcmp(e.Name, procName) == 0 &&
            !(e.Ordinal != 0 && m->HiddenOrdinals.contains(e.Ordinal)))
          return e.Proc;
    }
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  TModule* m = FromHandle(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // FromHandle refuses a count of zero, so the count never drops below zero.
  --m->LoadCount;
  return TRUE;
}

void SetPlatformModuleHidden(const QString& fileName, bool hidden) {
  auto& slot = Modules()[Key(fileName)];
  // A hide switch set before registration survives it, because registering replaces only the name
  // and the entries.
  if (!slot) slot = std::make_unique<TModule>();
  slot->Hidden = hidden;
}

void SetPlatformOrdinalHidden(const QString& fileName, WORD ordinal, bool hidden) {
  auto& slot = Modules()[Key(fileName)];
  if (!slot) slot = std::make_unique<TModule>();
  if (hidden)
    slot->HiddenOrdinals.insert(ordinal);
  else
    slot->HiddenOrdinals.erase(ordinal);
}
