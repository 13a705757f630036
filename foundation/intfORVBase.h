// The interface by which every component of the library names its package.
#pragma once

#include "foundation/ORVTypes.h"
#include "platform/system/Com.h"

struct IORVComponent : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x42DEE038, 0x9F98, 0x4CA3, 0x97, 0x34, 0xF7, 0x70, 0x48, 0x3E, 0x97, 0xFF)
  virtual TORVPackageID getORVPackage() = 0;
};
inline constexpr IID IID_IORVComponent = IORVComponent::iid;
