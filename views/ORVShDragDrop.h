// The shell views' drag-and-drop objects: a data object that offers namespace objects as
// item ID lists ("Shell IDList Array") and as a file list (CF_HDROP), its format
// enumerator, and the drop source of a drag started with the left mouse button.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "platform/shell/DragDrop.h"
#include "shell/ORVShPIDL.h"

// Registers the item ID list format; its number stays the same for the process.
void ORVShDragDropInitialize();
// The registered number of "Shell IDList Array".
CLIPFORMAT ORVShellIDListFormat();

class TORVShellDataObject final : public TComObject<IDataObject> {
 public:
  // Copies every list of aPIDLS (element 0 the folder's absolute list, then the objects'
  // lists relative to it); the caller keeps aPIDLS.
  explicit TORVShellDataObject(const TORVShellPIDLS* aPIDLS);

  HRESULT GetData(const FORMATETC* formatetcIn, STGMEDIUM* medium) override;
  HRESULT GetDataHere(const FORMATETC* formatetc, STGMEDIUM* medium) override;
  HRESULT QueryGetData(const FORMATETC* formatetc) override;
  HRESULT GetCanonicalFormatEtc(const FORMATETC* formatetcIn, FORMATETC* formatetcOut) override;
  HRESULT SetData(const FORMATETC* formatetc, STGMEDIUM* medium, BOOL release) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
  HRESULT DAdvise(const FORMATETC* formatetc, DWORD advf, IAdviseSink* sink, DWORD* connection) override;
  HRESULT DUnadvise(DWORD connection) override;
  HRESULT EnumDAdvise(IEnumSTATDATA** enumAdvise) override;

  const TORVShellPIDLS& GetPIDLS() const { return FPIDLS; }
  // The two layouts, built on first request and kept.
  const QByteArray& PIDLS_Buffer();
  const QByteArray& Paths_Buffer();

 private:
  TORVShellPIDLS FPIDLS;
  FORMATETC FFormats[4];
  QByteArray FPIDLS_Buffer;
  QByteArray FPaths_Buffer;
  bool FPIDLS_Built = false;
  bool FPaths_Built = false;
};

class TORVShellEnumFormatEtc final : public TComObject<IEnumFORMATETC> {
 public:
  // Copies the four entries of a data object's list, the end mark included.
  explicit TORVShellEnumFormatEtc(const FORMATETC* aFormats);

  HRESULT Next(ULONG celt, FORMATETC* elements, ULONG* pceltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFORMATETC** enumerator) override;

  int32_t GetCurrentIndex() const { return FCurrentIndex; }

 private:
  int32_t Count() const;
  FORMATETC FFormats[4];
  int32_t FCurrentIndex = 0;
};

class TORVShellDropSource final : public TComObject<IDropSource> {
 public:
  HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
  HRESULT GiveFeedback(DWORD effect) override;
};
