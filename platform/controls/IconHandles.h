// Icon and image list handles: the numbered icons of the process's icon table and the
// image lists that hold them, without the component classes over them (Icons.h, ImgList.h).
#pragma once

#include <QIcon>
#include <memory>
#include <vector>

#include "platform/system/Types.h"

// Icons are numbered handles of the process's icon table; 0 is none. Each one is freed
// with DestroyIcon.
using HICON = DWORD;
BOOL DestroyIcon(HICON icon);
HICON CopyIcon(HICON icon);

// The image of an icon handle; a null icon for 0 or a freed handle.
QIcon QIconFromHICON(HICON icon);
// A new icon handle for an image (freed with DestroyIcon).
HICON HICONFromQIcon(const QIcon& icon);

// Image list handles: equally sized images addressed by index. A list made with
// ImageList_CreateShared shares its images with another list, each drawing them at its own
// size (the shell's large and small system lists).
struct HIMAGELIST__ {
  int Cx = 0;
  int Cy = 0;
  std::shared_ptr<std::vector<QIcon>> Images;
};
using HIMAGELIST = HIMAGELIST__*;
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// A list of its own size over the images of `source`.
HIMAGELIST ImageList_CreateShared(HIMAGELIST source, int cx, int cy);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds (index -1) or replaces an image; the new image's index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// The same from an image, without an icon handle.
int ImageList_AddQIcon(HIMAGELIST list, const QIcon& icon);
int ImageList_GetImageCount(HIMAGELIST list);
// A new icon handle for the image at `index`, drawn at the list's size (freed with
// DestroyIcon); 0 when there is no such image.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);

