#include "containers/ORVBaseController.h"

#include <algorithm>

TORVChangeLink::~TORVChangeLink() {
  // The controller may hold this link more than once; take out every registration so that
  // the controller never calls a freed link.
  while (FSender) FSender->UnRegisterChanges(this);
}

void TORVChangeLink::Change() {
  if (FOnChange) FOnChange(FSender);
}

TORVBaseController::TORVBaseController(TComponent* AOwner) : TORVCustomComponent(AOwner) {}

TORVBaseController::~TORVBaseController() {
  while (!FClients.empty()) UnRegisterChanges(FClients.back());
}

const TClassInfo& TORVBaseController::StaticClassInfo() {
  using C = TORVBaseController;
  static const TClassInfo info = TClassBuilder<C, TComponent>("TORVBaseController")
                                     .Property("About", &C::GetAbout, &C::SetAbout)
                                     .Stored(false)
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange);
  return info;
}

void TORVBaseController::RegisterChanges(TORVChangeLink* aValue) {
  if (!aValue) return;
  aValue->SetSender(this);
  FClients.push_back(aValue);
}

void TORVBaseController::UnRegisterChanges(TORVChangeLink* aValue) {
  auto it = std::find(FClients.begin(), FClients.end(), aValue);
  if (it == FClients.end()) {
    // Not ours (or no longer): only forget a sender that points here.
    if (aValue && aValue->GetSender() == this) aValue->SetSender(nullptr);
    return;
  }
  FClients.erase(it);
  // A link registered twice stays subscribed through its other registration.
  if (std::find(FClients.begin(), FClients.end(), aValue) == FClients.end()) aValue->SetSender(nullptr);
}

void TORVBaseController::Changed() {
  if (IsUpdating() || GetComponentState().Contains(csLoading)) return;
  TORVCustomComponent::Changed();
  // A link's handler may register or unregister links: walk a copy, skipping links that
  // left meanwhile.
  const std::vector<TORVChangeLink*> clients = FClients;
  for (TORVChangeLink* link : clients)
    if (std::find(FClients.begin(), FClients.end(), link) != FClients.end()) link->Change();
}
