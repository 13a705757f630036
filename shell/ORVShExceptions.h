// Exceptions of the shell modules and the table of their messages.
#pragma once

#include <QStringList>

#include "platform/system/Exceptions.h"

// Messages by identifier: 0 "Operation not supported in this version of the shell",
// 1 "Invalid folder".
const QStringList& ErrorMessageTable();

class EORVException : public Exception {
 public:
  explicit EORVException(const QString& Str) : Exception(Str) {}
  // The message of an identifier of ErrorMessageTable; empty for one not in it.
  template <class E = EORVException>
  static E CreateRes(int32_t aIdent) {
    return E(TableText(aIdent));
  }
  // The table's text with %s, %d and %1-style arguments filled in from aArgs in order.
  template <class E = EORVException>
  static E CreateResFmt(int32_t aIdent, const QStringList& aArgs) {
    return E(FormatText(TableText(aIdent), aArgs));
  }

  int32_t GetErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value) { FErrorCode = Value; }

 private:
  static QString TableText(int32_t aIdent);
  static QString FormatText(const QString& Format, const QStringList& Args);
  int32_t FErrorCode = 0;
};

class EORVInvalidFolder : public EORVException {
 public:
  using EORVException::EORVException;
};

// Raises EORVInvalidFolder "Invalid folder" with ErrorCode 1.
[[noreturn]] void RaiseInvalidFolder();
