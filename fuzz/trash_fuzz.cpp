// Arbitrary bytes as the .trashinfo of an entry in the Trash, beside a sound entry. The
// Trash folder lists both; every name and detail column of each can be read, a name is
// never empty, and the two compare in a consistent order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/shell/ShellApi.h"

using fuzzsupport::Check;

namespace {
// Path of the fuzzed entry's info file, rewritten for each input beside the fixed sound entry.
std::string infoFile;

// Frees the text only when it is an allocated wide string, then zeroes the struct so a repeat call
// frees nothing.
void Free(STRRET& sr) {
  if (sr.uType == STRRET_WSTR) CoTaskMemFree(sr.pOleStr);
  std::memset(&sr, 0, sizeof sr);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string home = fuzzsupport::MakeSandbox("trash-fuzz");
  const std::string trash = home + "/data/Trash";
  // The empty suffix creates the Trash directory itself, before its files and info subdirectories.
  for (const char* d : {"", "/files", "/info"}) mkdir((trash + d).c_str(), 0700);
  for (const char* n : {"/files/fuzzed", "/files/sound.txt"}) fuzzsupport::WriteAll(trash + n, nullptr, 0);
  const char sound[] = "[Trash Info]\nPath=/home/user/sound%20file.txt\nDeletionDate=2024-05-06T07:08:09\n";
  // sizeof sound - 1 leaves the terminating NUL out of the file.
  fuzzsupport::WriteAll(trash + "/info/sound.txt.trashinfo", reinterpret_cast<const uint8_t*>(sound), sizeof sound - 1);
  infoFile = trash + "/info/fuzzed.trashinfo";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 17) return 0;
  fuzzsupport::WriteAll(infoFile, data, size);
  ComPtr<IShellFolder> desktop;
  if (FAILED(SHGetDesktopFolder(desktop.Put()))) abort();
  PItemIDList trashPidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &trashPidl))) abort();
  ComPtr<IShellFolder2> trash;
  const HRESULT bound = desktop->BindToObject(trashPidl, nullptr, IID_IShellFolder2, trash.PutVoid());
  ILFree(trashPidl);
  if (FAILED(bound)) abort();
  ComPtr<IEnumIDList> items;
  // S_FALSE aborts as well: listing must fully succeed whatever the fuzzed info holds.
  if (trash->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items.Put()) != S_OK)
    abort();
  std::vector<PItemIDList> children;
  PItemIDList child = nullptr;
  while (items->Next(1, &child, nullptr) == S_OK) children.push_back(child);
  // Both entries must be listed, even when the fuzzed info is unreadable.
  Check(children.size() == 2);
  for (PItemIDList c : children) {
    for (DWORD flags : {SHGDN_NORMAL, SHGDN_INFOLDER, SHGDN_INFOLDER | SHGDN_FOREDITING, SHGDN_FORPARSING}) {
      STRRET sr;
      std::memset(&sr, 0, sizeof sr);
      Check(SUCCEEDED(trash->GetDisplayNameOf(c, flags, &sr)));
      // Only a wide-string result is checked for being non-empty; other result types pass.
      Check(sr.uType != STRRET_WSTR || (sr.pOleStr && sr.pOleStr[0] != 0));
      Free(sr);
    }
    // Stops at the first failing column, so only the columns the folder reports are read.
    for (UINT col = 0; col < 32; ++col) {
      SHELLDETAILS d;
      std::memset(&d, 0, sizeof d);
      if (FAILED(trash->GetDetailsOf(c, col, &d))) break;
      Free(d.str);
    }
  }
  for (LPARAM column = 0; column < 6; ++column) {
    const HRESULT ab = trash->CompareIDs(column, children[0], children[1]);
    const HRESULT ba = trash->CompareIDs(column, children[1], children[0]);
    // The result codes, read as shorts, must be opposite: if one order yields -1, the reverse must
    // yield 1.
    if (SUCCEEDED(ab) && SUCCEEDED(ba)) Check(short(HRESULT_CODE(ab)) == -short(HRESULT_CODE(ba)));
  }
  // Freed only after the comparisons, which still use both children.
  for (PItemIDList c : children) ILFree(c);
  return 0;
}
