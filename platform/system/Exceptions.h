// The project-wide exception base and the platform's exception classes.
#pragma once

#include <QString>
#include <exception>
#include <string>

#include "platform/system/Types.h"

// Every exception of the platform and the library derives from this class and carries
// its message text.
class Exception : public std::exception {
 public:
  explicit Exception(QString message);
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  QString FMessage;
  std::string FUtf8;
};

// A failing OLE call that nothing can do without.
class EOleSysError : public Exception {
 public:
  EOleSysError(QString message, HRESULT code);
  HRESULT ErrorCode() const { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// Raised on entries into the platform's own components with bad input.
class EComponentError : public Exception { using Exception::Exception; };
class EReadError : public Exception { using Exception::Exception; };
class EWriteError : public Exception { using Exception::Exception; };
class EClassNotFound : public EReadError { using EReadError::EReadError; };
class EPropertyError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EAssertionFailed : public Exception { using Exception::Exception; };
class EConvertError : public Exception { using Exception::Exception; };

// Raises EOleSysError for a failing result; returns the result otherwise.
HRESULT OleCheck(HRESULT hr);
QString SysErrorMessage(HRESULT hr);
