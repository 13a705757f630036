// Variants and text strings: the typed values that cross the component and shell
// interfaces (detail columns, stored properties).
#pragma once

#include "platform/system/Com.h"
#include "platform/system/Types.h"

// Variants: the typed values of detail columns.
using VARTYPE = uint16_t;
using BSTR = WCHAR*;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    double dblVal;
    double date;  // days since 1899-12-30
    BSTR bstrVal;
    int16_t boolVal;  // -1 true, 0 false
  };
};

BSTR SysAllocString(LPCWSTR text);
BSTR SysAllocStringLen(LPCWSTR text, UINT length);
void SysFreeString(BSTR text);
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// Converts to another type; to VT_BSTR it gives the value's text under the user's locale.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
