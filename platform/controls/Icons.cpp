/*
 * A TIcon holds at most one icon handle: replacing, assigning or destroying it frees the old one,
 * and ReleaseHandle hands ownership to the caller.
 */
#include "platform/controls/Icons.h"

TIcon::~TIcon() { SetHandle(0); }

void TIcon::SetHandle(HICON Value) {
  if (Value == FHandle) return;
  if (FHandle) DestroyIcon(FHandle);
  FHandle = Value;
}

HICON TIcon::ReleaseHandle() { return std::exchange(FHandle, 0); }

void TIcon::Assign(TPersistent* Source) {
  if (auto* icon = dynamic_cast<TIcon*>(Source)) {
    SetHandle(icon->FHandle ? CopyIcon(icon->FHandle) : 0);
    return;
  }
  TPersistent::Assign(Source);
}
