/*
 * The desktop and special-folder lookups fail with E_NOTIMPL and null outputs, the ID-list-to-path
 * calls return FALSE with an empty string, and path bytes and text convert through Qt's UTF-8
 * codec.
 */
#include "platform/ShellNamespace.h"

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
  if (ppshf) *ppshf = nullptr;
  return E_NOTIMPL;
}

HRESULT SHGetSpecialFolderLocation(HWND, int, PItemIDList* ppidl) {
  if (ppidl) *ppidl = nullptr;
  return E_NOTIMPL;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST, LPWSTR path) {
  if (path) path[0] = 0;
  return FALSE;
}

BOOL SHGetPathFromIDListEx(LPCITEMIDLIST, LPWSTR path, DWORD, int) {
  if (path) path[0] = 0;
  return FALSE;
}

QString PathBytesToText(const QByteArray& bytes) { return QString::fromUtf8(bytes); }
QByteArray TextToPathBytes(const QString& text) { return text.toUtf8(); }
