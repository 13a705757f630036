// Arbitrary bytes as an item ID list: whatever passes the size check must be safe to hand
// to every operation of the desktop folder, and every result must be freed.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/PidlCheck.h"
#include "platform/shell/ShellApi.h"

namespace {
std::string fuzzHome;
void RemoveFuzzHome() {
  if (!fuzzHome.empty()) rmdir(fuzzHome.c_str());
}
}  // namespace

// Lists name the desktop directory, Home and Trash: they must resolve inside an empty
// directory of our own, never in the real home.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = "/tmp/orv-pidl-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  fuzzHome = tmpl;
  atexit(RemoveFuzzHome);
  setenv("HOME", tmpl.c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) setenv(v, (tmpl + "/none").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = ILCheckSize(data, size);
  if (n == 0) return 0;
  // An exact-size copy, so that any read past the list is caught.
  std::vector<uint8_t> buf(data, data + n);
  LPCITEMIDLIST pidl = reinterpret_cast<LPCITEMIDLIST>(buf.data());

  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) return 0;

  for (DWORD flags : {SHGDN_NORMAL, SHGDN_FORPARSING, SHGDN_INFOLDER | SHGDN_FORPARSING}) {
    STRRET sr;
    std::memset(&sr, 0, sizeof sr);
    if (SUCCEEDED(desktop->GetDisplayNameOf(pidl, flags, &sr)) && sr.uType == STRRET_WSTR)
      CoTaskMemFree(sr.pOleStr);
  }
  // Only the attributes that need no directory reads: a fuzzed list may name a large
  // folder anywhere on the machine.
  ULONG attrs = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_LINK | SFGAO_HIDDEN | SFGAO_READONLY | SFGAO_CANCOPY |
                SFGAO_CANDELETE | SFGAO_DROPTARGET | SFGAO_VALIDATE;
  if (ILReadCb(pidl) != 0) desktop->GetAttributesOf(1, &pidl, &attrs);

  ComPtr<IShellFolder> folder;
  desktop->BindToObject(pidl, nullptr, IID_IShellFolder, folder.PutVoid());
  desktop->CompareIDs(0, pidl, pidl);

  WCHAR path[MAX_PATH];
  SHGetPathFromIDListW(pidl, path);
  return 0;
}
