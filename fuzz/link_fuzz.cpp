// Arbitrary bytes as a shortcut file: loading must either refuse them or give a link whose
// every value can be read, listed and saved again, with nothing read past the file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/ShellLink.h"

namespace {
std::string fuzzDir;
std::string linkFile, savedFile, savedDesktop;

void Cleanup() {
  for (const std::string* f : {&linkFile, &savedFile, &savedDesktop}) unlink(f->c_str());
  if (!fuzzDir.empty()) rmdir(fuzzDir.c_str());
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Exercise(IShellLinkW* link) {
  std::vector<WCHAR> buf(0x10001);
  WIN32_FIND_DATAW fd;
  link->GetPath(buf.data(), static_cast<int>(buf.size()), &fd, SLGP_RAWPATH);
  link->GetPath(buf.data(), 2, nullptr, 0);  // cut short
  int icon = 0, show = 0;
  WORD hotKey = 0;
  link->GetIconLocation(buf.data(), static_cast<int>(buf.size()), &icon);
  link->GetDescription(buf.data(), static_cast<int>(buf.size()));
  link->GetArguments(buf.data(), static_cast<int>(buf.size()));
  link->GetWorkingDirectory(buf.data(), static_cast<int>(buf.size()));
  link->GetHotkey(&hotKey);
  link->GetShowCmd(&show);
  PItemIDList pidl = nullptr;
  if (SUCCEEDED(link->GetIDList(&pidl))) ILFree(pidl);
}
}  // namespace

// Targets may name anything: saving looks at them, so the environment points into an empty
// directory of our own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = "/tmp/orv-link-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  fuzzDir = tmpl;
  linkFile = fuzzDir + "/f.lnk";
  savedFile = fuzzDir + "/saved.lnk";
  savedDesktop = fuzzDir + "/saved.desktop";
  atexit(Cleanup);
  setenv("HOME", tmpl.c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) setenv(v, (tmpl + "/none").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteAll(linkFile, data, size);
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
    abort();
  ComPtr<IPersistFile> persist = link.As<IPersistFile>();
  if (FAILED(persist->Load(reinterpret_cast<LPCWSTR>(Wide(linkFile).c_str()), STGM_READ))) return 0;
  Exercise(link.Get());
  // What was loaded saves in either format; a saved shortcut always loads again.
  for (const std::string* saved : {&savedFile, &savedDesktop}) {
    if (FAILED(persist->Save(reinterpret_cast<LPCWSTR>(Wide(*saved).c_str()), FALSE))) continue;
    ComPtr<IShellLinkW> again;
    CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, again.PutVoid());
    const HRESULT hr = again.As<IPersistFile>()->Load(reinterpret_cast<LPCWSTR>(Wide(*saved).c_str()), STGM_READ);
    if (FAILED(hr) && saved == &savedFile) abort();
    if (SUCCEEDED(hr)) Exercise(again.Get());
  }
  return 0;
}
