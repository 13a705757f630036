/*
 * Implements the helper objects' single-level update bracket and their OnChange notification.
 */
#include "foundation/ORVObject.h"

TORVObject::TORVObject(TPersistent* Owner) : FOwner(Owner) {}

void TORVObject::EndUpdate(bool aValue) {
  FUpdate = 0;
  if (aValue) Changed();
}

void TORVObject::Changed() {
  if (FUpdate != 1 && FOnChange) FOnChange(this);
}

void TORVObject::ChangeHandler(TObject*) { Changed(); }
