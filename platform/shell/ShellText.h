// File-name bytes as text, and text results of shell folders.
#pragma once

#include <QString>
#include <string_view>

#include "platform/shell/ShellApi.h"

namespace ShellText {

enum TInvalidBytes {
  ibEscape,   // each byte of an invalid sequence becomes U+DC00 + byte (lossless)
  ibReplace,  // each such byte becomes U+FFFD (for showing)
};

// Decodes UTF-8 into `out`, which must hold at least bytes.size() code units; returns the
// number of units written. Never writes more units than there are bytes.
size_t DecodeName(std::string_view bytes, char16_t* out, TInvalidBytes mode);
QString NameToText(std::string_view bytes, TInvalidBytes mode);

// STRRET_WSTR results, task-allocated for the receiver to free.
HRESULT SetStrRet(STRRET* sr, QStringView text);
HRESULT SetStrRetName(STRRET* sr, std::string_view bytes, TInvalidBytes mode);

}  // namespace ShellText
