/*
 * Builds the messages and exceptions for failed results. OleCheck passes successful codes through,
 * and for a failing one throws EOleSysError with the text from SysErrorMessage and the code
 * attached.
 */
#include "platform/system/Exceptions.h"

// FMessage is declared before FUtf8 and is therefore initialized first. It has to be the source
// here because message has already been moved from.
Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}

EOleSysError::EOleSysError(QString message, HRESULT code) : Exception(std::move(message)), FErrorCode(code) {}

QString SysErrorMessage(HRESULT hr) {
  switch (hr) {
    case E_NOTIMPL: return QStringLiteral("Not implemented");
    case E_NOINTERFACE: return QStringLiteral("No such interface supported");
    case E_POINTER: return QStringLiteral("Invalid pointer");
    case E_ABORT: return QStringLiteral("Operation aborted");
    case E_FAIL: return QStringLiteral("Unspecified error");
    case E_ACCESSDENIED: return QStringLiteral("Access is denied");
    case E_OUTOFMEMORY: return QStringLiteral("Not enough memory resources are available to complete this operation");
    case E_INVALIDARG: return QStringLiteral("The parameter is incorrect");
    default:
      // toUpper converts the whole string, so a code of 0x8004ABCD gives "OLE ERROR 8004ABCD". The
      // field width of 8 pads shorter codes with leading zeros.
      return QStringLiteral("OLE error %1").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')).toUpper();
  }
}

HRESULT OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError(SysErrorMessage(hr), hr);
  return hr;
}
