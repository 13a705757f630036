/*
 * Implements the component base: a counted, nestable update bracket that holds back OnChange until
 * the outermost EndUpdate(true), the package identity pi_ORV_TOOLS, and the IORVComponent lookup.
 */
#include "foundation/ORVCustomComponent.h"

TORVCustomComponent::TORVCustomComponent(TComponent* AOwner) : TComponent(AOwner) {}

TORVPackageID TORVCustomComponent::getORVPackage() { return pi_ORV_TOOLS; }

void TORVCustomComponent::BeginUpdate() { ++FUpdateCount; }

void TORVCustomComponent::EndUpdate(bool aValue) {
  // The guard keeps an unmatched EndUpdate from wrapping the unsigned counter to 65535.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && aValue) Changed();
}

void TORVCustomComponent::Changed() {
  if (!IsUpdating() && FOnChange) FOnChange(this);
}

void TORVCustomComponent::ChangeHandler(TObject*) { Changed(); }

void* TORVCustomComponent::GetInterface(REFIID riid) {
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TComponent::GetInterface(riid);
}
