// Exceptions of the shell modules.
#pragma once

#include "platform/Exceptions.h"

class EORVException : public Exception {
 public:
  explicit EORVException(QString Str, int32_t ErrorCode = 0) : Exception(std::move(Str)), FErrorCode(ErrorCode) {}
  int32_t GetErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value) { FErrorCode = Value; }

 private:
  int32_t FErrorCode;
};

class EORVInvalidFolder : public EORVException {
  using EORVException::EORVException;
};
