/*
 * Tests an in-process module loader. LoadLibraryW matches names without regard to case and with or
 * without the extension. GetProcAddress looks up entries by ordinal (through MAKEINTRESOURCEA) or
 * by name and returns the addresses of the linked shell functions. Failures set last-error codes,
 * and switches can hide whole modules or single ordinals.
 */
#include <gtest/gtest.h>

#include "platform/system/Modules.h"
#include "platform/shell/ShellApi.h"

namespace {

TEST(Modules, Shell32EntryPointsByOrdinalAndName) {
  HMODULE m = LoadLibraryW(QStringLiteral("shell32.dll"));
  ASSERT_NE(m, nullptr);
  struct {
    WORD Ordinal;
    FARPROC Expected;
  } cases[] = {
      {16, reinterpret_cast<FARPROC>(&ILFindLastID)}, {17, reinterpret_cast<FARPROC>(&ILRemoveLastID)},
      {18, reinterpret_cast<FARPROC>(&ILClone)},      {19, reinterpret_cast<FARPROC>(&ILCloneFirst)},
      {21, reinterpret_cast<FARPROC>(&ILIsEqual)},    {25, reinterpret_cast<FARPROC>(&ILCombine)},
      {152, reinterpret_cast<FARPROC>(&ILGetSize)},   {153, reinterpret_cast<FARPROC>(&ILGetNext)},
      {155, reinterpret_cast<FARPROC>(&ILFree)},
  };
  // Streaming the ordinal names the failing entry in the test output.
  for (const auto& c : cases) EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(c.Ordinal)), c.Expected) << c.Ordinal;
  EXPECT_EQ(GetProcAddress(m, "ILClone"), reinterpret_cast<FARPROC>(&ILClone));
  // Last-error is cleared first, so ERROR_PROC_NOT_FOUND can only come from this lookup.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(9999)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, "NoSuchEntry"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Modules, NamesAreCaseInsensitiveAndTheExtensionIsOptional) {
  for (const char* name : {"SHELL32.DLL", "shell32", "Shell32.dll"}) {
    HMODULE m = LoadLibraryW(QString::fromLatin1(name));
    EXPECT_NE(m, nullptr) << name;
    FreeLibrary(m);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(QStringLiteral("nosuch.dll")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // A null name fails without a module lookup.
  EXPECT_EQ(LoadLibraryW(static_cast<LPCWSTR>(nullptr)), nullptr);
}

TEST(Modules, HiddenModulesAndOrdinalsAreMissing) {
  // Hiding is set before the load and applies to handles already open.
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 21, true);
  HMODULE m = LoadLibraryW(QStringLiteral("shell32.dll"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(21)), nullptr);
  // Hiding ordinal 21 also blocks the name lookup, because both resolve to one entry; ordinal 18
  // stays visible.
  EXPECT_EQ(GetProcAddress(m, "ILIsEqual"), nullptr);  // the same entry by its name
  EXPECT_NE(GetProcAddress(m, MAKEINTRESOURCEA(18)), nullptr);
  SetPlatformOrdinalHidden(QStringLiteral("shell32.dll"), 21, false);
  EXPECT_NE(GetProcAddress(m, MAKEINTRESOURCEA(21)), nullptr);
  FreeLibrary(m);

  // A hidden module cannot be loaded at all until it is unhidden.
  SetPlatformModuleHidden(QStringLiteral("shell32.dll"), true);
  EXPECT_EQ(LoadLibraryW(QStringLiteral("shell32.dll")), nullptr);
  SetPlatformModuleHidden(QStringLiteral("shell32.dll"), false);
  m = LoadLibraryW(QStringLiteral("shell32.dll"));
  EXPECT_NE(m, nullptr);
  FreeLibrary(m);
}

TEST(Modules, AFreedHandleNoLongerAnswers) {
  HMODULE m = LoadLibraryW(QStringLiteral("shell32.dll"));
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(18)), nullptr);
  // A handle that was already freed, or a null handle, makes FreeLibrary return false.
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
