// Icon objects over the process's icon table.
#pragma once

#include <QIcon>

#include "platform/runtime/Classes.h"
#include "platform/controls/IconHandles.h"

// An icon object owns its handle and frees it with itself.
class TIcon : public TPersistent {
 public:
  TIcon() = default;
  ~TIcon() override;
  HICON GetHandle() const { return FHandle; }
  // Takes over the handle; the previous one is freed.
  void SetHandle(HICON Value);
  // Gives the handle up to the caller.
  HICON ReleaseHandle();
  bool Empty() const { return FHandle == 0; }
  QIcon ToQIcon() const { return QIconFromHICON(FHandle); }
  // Copies another icon's image into a handle of its own.
  void Assign(TPersistent* Source) override;

 private:
  HICON FHandle = 0;
};
