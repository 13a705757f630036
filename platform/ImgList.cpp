/*
 * Reads the size and single icons of an image list through its handle; with no handle the width
 * and height are 0 and icons are null.
 */
#include "platform/ImgList.h"

#include "platform/Icons.h"

int TCustomImageList::GetWidth() const {
  int cx = 0, cy = 0;
  return FHandle && ImageList_GetIconSize(FHandle, &cx, &cy) ? cx : 0;
}

int TCustomImageList::GetHeight() const {
  int cx = 0, cy = 0;
  return FHandle && ImageList_GetIconSize(FHandle, &cx, &cy) ? cy : 0;
}

QIcon TCustomImageList::GetIcon(int Index) const {
  if (!FHandle || Index < 0) return QIcon();
  HICON h = ImageList_GetIcon(FHandle, Index, 0);
  QIcon icon = QIconFromHICON(h);
  // The QIcon is built before the handle is destroyed, and the handle is released on every path.
  if (h) DestroyIcon(h);
  return icon;
}
