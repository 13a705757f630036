// Image lists of the control library. A list that shares the system image list shows the
// shell's icons by their system index and never frees them.
#pragma once

#include <QIcon>

#include "platform/runtime/Classes.h"
#include "platform/controls/Graphics.h"
#include "platform/controls/IconHandles.h"

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

  HIMAGELIST GetHandle() const { return FHandle; }
  void SetHandle(HIMAGELIST Value) { FHandle = Value; }
  bool GetShareImages() const { return FShareImages; }
  void SetShareImages(bool Value) { FShareImages = Value; }
  TColor GetBkColor() const { return FBkColor; }
  void SetBkColor(TColor Value) { FBkColor = Value; }
  int GetCount() const { return FHandle ? ImageList_GetImageCount(FHandle) : 0; }
  int GetWidth() const;
  int GetHeight() const;
  // The image at Index, or a null icon.
  QIcon GetIcon(int Index) const;

 private:
  HIMAGELIST FHandle = nullptr;
  bool FShareImages = false;
  TColor FBkColor = clNone;
};

using TImageList = TCustomImageList;
