// The folder objects behind the desktop folder (internal to the platform layer).
#pragma once

#include <QByteArray>
#include <span>

#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellIds.h"

// The common ground of this system's folders: multi-level lists are handled here by
// binding to the folder of the first ID and handing the rest to it, so each folder only
// deals with its own children. Detail columns work the same way: a folder names its
// column set and gives one child's value in one column; headings, texts and typed values
// are made here. IShellDetails and IShellFolder2 share one GetDetailsOf.
class TNsFolder : public TComObject<IShellFolder2, IShellDetails> {
 public:
  HRESULT ParseDisplayName(HWND owner, void* bindCtx, LPCWSTR displayName, ULONG* pchEaten, PItemIDList* ppidl,
                           ULONG* pdwAttributes) override;
  HRESULT BindToObject(LPCITEMIDLIST pidl, void* bindCtx, REFIID riid, void** ppv) override;
  HRESULT BindToStorage(LPCITEMIDLIST pidl, void* bindCtx, REFIID riid, void** ppv) override;
  HRESULT CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) override;
  HRESULT CreateViewObject(HWND owner, REFIID riid, void** ppv) override;
  HRESULT GetAttributesOf(UINT cidl, LPCITEMIDLIST* apidl, ULONG* rgfInOut) override;
  HRESULT GetUIObjectOf(HWND owner, UINT cidl, LPCITEMIDLIST* apidl, REFIID riid, UINT* rgfReserved,
                        void** ppv) override;
  HRESULT GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD uFlags, STRRET* pName) override;
  HRESULT SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCWSTR name, DWORD uFlags, PItemIDList* ppidlOut) override;

  HRESULT GetDefaultSearchGUID(GUID* guid) override;
  HRESULT EnumSearches(void** ppenum) override;
  HRESULT GetDefaultColumn(DWORD reserved, ULONG* sort, ULONG* display) override;
  HRESULT GetDefaultColumnState(UINT iColumn, DWORD* pcsFlags) override;
  HRESULT GetDetailsEx(LPCITEMIDLIST pidl, const SHCOLUMNID* pscid, VARIANT* pv) override;
  HRESULT GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS* psd) override;
  HRESULT MapColumnToSCID(UINT iColumn, SHCOLUMNID* pscid) override;
  HRESULT ColumnClick(UINT iColumn) override;

  // The file-system path of the object `pidl` names relative to this folder (the folder
  // itself for the empty list).
  HRESULT PathOf(LPCITEMIDLIST pidl, QByteArray& path);
  // The find data of the object `pidl` names relative to this folder, straight from the
  // file system; E_INVALIDARG for objects that have none.
  HRESULT FindDataOf(LPCITEMIDLIST pidl, WIN32_FIND_DATAW* fd);
  // The find data of many children at once (see SHGetDataFromIDListsW).
  HRESULT FindDataOfChildren(UINT count, const LPCITEMIDLIST* children, WIN32_FIND_DATAW* fds, HRESULT* results);

 protected:
  // Parses a text relative to this folder into a new list (attributes and eaten count are
  // done by the caller).
  virtual HRESULT ParseText(const QString& text, PItemIDList* ppidl) = 0;
  // The folder of one child ID.
  virtual HRESULT BindChild(LPCITEMIDLIST id, ComPtr<TNsFolder>& folder) = 0;
  // The order of two child IDs (negative, zero, positive) or a failure.
  virtual HRESULT CompareChildren(LPCITEMIDLIST id1, LPCITEMIDLIST id2, int& order) = 0;
  virtual HRESULT ChildAttributes(LPCITEMIDLIST id, ULONG mask, ULONG& attributes) = 0;
  virtual HRESULT ChildDisplayName(LPCITEMIDLIST id, DWORD flags, STRRET* name) = 0;
  virtual HRESULT ChildPath(LPCITEMIDLIST id, QByteArray& path) = 0;
  virtual HRESULT SelfDisplayName(DWORD flags, STRRET* name) = 0;
  virtual HRESULT SelfPath(QByteArray& path) { return E_FAIL; }
  virtual std::span<const ShellColumns::TColumn> Columns() { return ShellColumns::FileSystemColumns(); }
  // One child's value in one of this folder's columns; a child that no longer exists
  // gives empty values where the file system would have had to answer.
  virtual HRESULT ChildColumn(LPCITEMIDLIST id, ShellColumns::TColumnKind kind, ShellColumns::TColumnValue& value) = 0;
  // The find data of one child; by default from the child's path.
  virtual HRESULT ChildFindData(LPCITEMIDLIST id, WIN32_FIND_DATAW* fd);

 private:
  // The column's value for a child at any depth below this folder.
  HRESULT ColumnValue(LPCITEMIDLIST pidl, UINT column, ShellColumns::TColumnValue& value);
};

ComPtr<TNsFolder> NewDesktopFolder();
