// Text strings and variants of detail columns.
#include <QLocale>
#include <QString>
#include <cstring>

#include "platform/runtime/Variants.h"
#include "platform/system/SysUtils.h"

// Allocates length+1 wide characters, so the result always ends in a zero unit. A null text gives
// length zero units, so length 3 yields four zero units. The string is released with
// SysFreeString.
BSTR SysAllocStringLen(LPCWSTR text, UINT length) {
  auto* s = static_cast<BSTR>(CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
  if (!s) return nullptr;
  if (text)
    std::memcpy(s, text, static_cast<size_t>(length) * sizeof(WCHAR));
  else
    std::memset(s, 0, static_cast<size_t>(length) * sizeof(WCHAR));
  s[length] = 0;
  return s;
}

// A null text gives null rather than an empty string. Otherwise the length is counted up to the
// first zero unit, and that many units are copied, followed by a terminator.
BSTR SysAllocString(LPCWSTR text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) { CoTaskMemFree(text); }

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(*v));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // Only a BSTR owns memory. Every other type is simply reset.
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  VariantInit(v);
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // Only conversion to text is done. Any other target type returns E_NOTIMPL and leaves dest as it
  // was.
  if (vt != VT_BSTR) return E_NOTIMPL;
  QString text;
  const QLocale loc = QLocale::system();
  switch (src->vt) {
    case VT_EMPTY: break;
    case VT_I2: text = QString::number(src->iVal); break;
    case VT_I4: text = QString::number(src->lVal); break;
    case VT_UI4: text = QString::number(src->ulVal); break;
    case VT_I8: text = QString::number(src->llVal); break;
    case VT_UI8: text = QString::number(src->ullVal); break;
    // Doubles use the system locale's decimal separator, so 1.5 may read "1,5". The integer cases
    // use plain digits with no grouping.
    case VT_R8: text = loc.toString(src->dblVal); break;
    case VT_BOOL: text = src->boolVal ? QStringLiteral("True") : QStringLiteral("False"); break;
    case VT_DATE: text = DateTimeToStr(src->date); break;
    case VT_BSTR: text = src->bstrVal ? QString::fromUtf16(src->bstrVal) : QString(); break;
    default: return E_INVALIDARG;  // DISP_E_TYPEMISMATCH
  }
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_BSTR;
  // The new string is built before dest is written, so dest may be the same variant as src. When
  // it is, the old string is freed just before the overwrite.
  result.bstrVal = SysAllocStringLen(reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<UINT>(text.size()));
  if (dest == src) VariantClear(dest);
  *dest = result;
  return S_OK;
}
