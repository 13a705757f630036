// Opens one file the way a program without a window system does: only a core application
// object, no widgets. Prints "opened" or "failed" and the error code (on standard output,
// so that a sanitizer's exit status cannot be taken for the answer).
// Usage: shellexec_open_without_windows FILE [PARAMETERS]
#include <cstdio>
#include <string>

#include <QCoreApplication>

#include "platform/shell/ShellExecute.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  const std::u16string file = QString::fromLocal8Bit(argv[1]).toStdU16String();
  const std::u16string params = argc > 2 ? QString::fromLocal8Bit(argv[2]).toStdU16String() : std::u16string();
  const HINSTANCE result = ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(file.c_str()),
                                         argc > 2 ? reinterpret_cast<LPCWSTR>(params.c_str()) : nullptr, nullptr,
                                         SW_SHOW);
  const bool opened = reinterpret_cast<uintptr_t>(result) > 32;
  std::printf("%s %u\n", opened ? "opened" : "failed", static_cast<unsigned>(GetLastError()));
  return opened ? 0 : 1;
}
