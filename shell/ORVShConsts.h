// The message texts of the shell modules, by their numbers.
#pragma once

#include <QString>
#include <cstdint>

enum : int32_t {
  SORVTimeModified = 65088,
  SORVModified = 65089,
  SORVBrowseForFolder = 65090,
  SORVChooseFolder = 65091,
  SORVDeleteFolder = 65092,
  SORVCreateFolder = 65093,
  SORVNewFolder = 65094,
  SORVNotSupported = 65106,
  SORVInvalidFolder = 65107,
  SORVAbout = 65108,
  SORVOk = 65109,
  SORVCancel = 65110,
  SORVName = 65111,
  SORVSize = 65112,
  SORVType = 65113,
  SORVAttr = 65114,
  SORVCreateDate = 65115,
  SORVCreateTime = 65116,
  SORVLastAccessDate = 65117,
  SORVLastAccessTime = 65118,
  SORVDateModified = 65119
};

// The text of a number; empty for a number without one.
QString LoadShellText(int32_t Ident);
