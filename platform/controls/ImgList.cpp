/*
 * Image list handles are heap structs holding a size and a shared vector of images. The list
 * functions add, replace and read images by index, turning them to and from handles in the
 * process's icon table. TCustomImageList reads its width, height and images through its handle and
 * gives back plain images, so its callers hold no icon handles.
 */
#include "platform/controls/ImgList.h"

#include <QPixmap>

#include "platform/controls/Icons.h"

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  return new HIMAGELIST__{cx, cy, std::make_shared<std::vector<QIcon>>()};
}

HIMAGELIST ImageList_CreateShared(HIMAGELIST source, int cx, int cy) {
  if (!source || cx <= 0 || cy <= 0) return nullptr;
  // The new list holds the same vector, so images added through either list show in both, and each
  // list draws them at its own size.
  return new HIMAGELIST__{cx, cy, source->Images};
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!list) return FALSE;
  // Only this struct is deleted; a shared image vector lives on while another list still holds it.
  delete list;
  return TRUE;
}

int ImageList_AddQIcon(HIMAGELIST list, const QIcon& icon) {
  if (!list) return -1;
  list->Images->push_back(icon);
  return static_cast<int>(list->Images->size()) - 1;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  if (!list) return -1;
  if (index == -1) return ImageList_AddQIcon(list, QIconFromHICON(icon));
  if (index < 0 || index >= static_cast<int>(list->Images->size())) return -1;
  (*list->Images)[static_cast<size_t>(index)] = QIconFromHICON(icon);
  return index;
}

int ImageList_GetImageCount(HIMAGELIST list) { return list ? static_cast<int>(list->Images->size()) : 0; }

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  if (!list || index < 0 || index >= static_cast<int>(list->Images->size())) return 0;
  const QIcon& icon = (*list->Images)[static_cast<size_t>(index)];
  // An icon of the list's size, so that small and large lists give their own images.
  const QPixmap pm = icon.pixmap(list->Cx, list->Cy);
  // When the image gives no pixmap at this size, the image itself is stored unscaled.
  return HICONFromQIcon(pm.isNull() ? icon : QIcon(pm));
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  if (!list || !cx || !cy) return FALSE;
  *cx = list->Cx;
  *cy = list->Cy;
  return TRUE;
}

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
  // ImageList_GetIcon made a new handle for this call alone; freeing it leaves only the image, so
  // the table does not grow with each read.
  if (h) DestroyIcon(h);
  return icon;
}
