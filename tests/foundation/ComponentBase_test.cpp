#include <gtest/gtest.h>

#include "foundation/ORVCustomComponent.h"
#include "foundation/ORVObject.h"
#include "foundation/ORVTypes.h"

namespace {

// Replays a sequence of bracket operations on a base and counts the notifications.
template <class T>
int Notifications(T& obj, const char* ops) {
  int count = 0;
  obj.SetOnChange([&](TObject* sender) {
    EXPECT_EQ(sender, &obj);
    ++count;
  });
  for (const char* op = ops; *op; ++op) {
    switch (*op) {
      case 'B': obj.BeginUpdate(); break;
      case 'T': obj.EndUpdate(true); break;
      case 'F': obj.EndUpdate(false); break;
      case 'C': obj.Changed(); break;
      case 'H': obj.ChangeHandler(nullptr); break;
    }
  }
  return count;
}

TEST(ComponentBase, ComponentsCountNestedUpdateBrackets) {
  struct {
    const char* Ops;
    int Expected;
    bool UpdatingAfter;
  } cases[] = {
      {"BBT", 0, true},     // the inner bracket closes silently
      {"BBTT", 1, false},   // the outer one notifies once
      {"T", 1, false},      // not updating: notifies at once, depth stays 0
      {"TT", 2, false},
      {"BF", 0, false},     // closing quietly
      {"BCCT", 1, false},   // changes inside a bracket are held back
      {"BBFT", 1, false},
      {"H", 1, false},      // the forwarding entry notifies as ours
      {"BH", 0, true},
  };
  for (const auto& c : cases) {
    TORVCustomComponent comp(nullptr);
    EXPECT_EQ(Notifications(comp, c.Ops), c.Expected) << c.Ops;
    EXPECT_EQ(comp.IsUpdating(), c.UpdatingAfter) << c.Ops;
  }
}

TEST(ComponentBase, HelperObjectsOnlySwitchAFlag) {
  struct {
    const char* Ops;
    int Expected;
    bool UpdatingAfter;
  } cases[] = {
      {"BBF", 0, false},  // one EndUpdate ends any number of BeginUpdate
      {"BBT", 1, false},
      {"BC", 0, true},
      {"C", 1, false},
      {"T", 1, false},
      {"BH", 0, true},
  };
  for (const auto& c : cases) {
    TORVObject obj(nullptr);
    EXPECT_EQ(Notifications(obj, c.Ops), c.Expected) << c.Ops;
    EXPECT_EQ(obj.IsUpdating(), c.UpdatingAfter) << c.Ops;
  }
  TORVObject owned(nullptr);
  TORVObject child(&owned);
  EXPECT_EQ(child.GetOwner(), &owned);
  EXPECT_TRUE(child.GetSetStr().isEmpty());
}

TEST(ComponentBase, ChangeHandlerForwardsASubObjectsChanges) {
  TORVCustomComponent comp(nullptr);
  TORVObject sub(nullptr);
  int count = 0;
  comp.SetOnChange([&](TObject*) { ++count; });
  sub.SetOnChange([&](TObject* s) { comp.ChangeHandler(s); });
  sub.Changed();
  EXPECT_EQ(count, 1);
}

TEST(ComponentBase, PackageIdentityAndInterface) {
  TORVCustomComponent comp(nullptr);
  EXPECT_EQ(comp.getORVPackage(), pi_ORV_TOOLS);
  IORVComponent* intf = nullptr;
  ASSERT_EQ(comp.QueryInterface(IID_IORVComponent, reinterpret_cast<void**>(&intf)), S_OK);
  EXPECT_EQ(intf->getORVPackage(), pi_ORV_TOOLS);
  // Reference counting never frees a component.
  intf->Release();
  intf->Release();
  EXPECT_EQ(comp.getORVPackage(), pi_ORV_TOOLS);
  EXPECT_EQ(ORVPackageVersions.size(), 41u);
  for (const auto& row : ORVPackageVersions) {
    EXPECT_STREQ(row.Version, "2021.0");
    EXPECT_STREQ(row.ReleaseDate, "29-03-2021");
  }
}

TEST(ComponentBase, OwnerFreesTheComponent) {
  auto* owner = new TComponent(nullptr);
  auto* comp = new TORVCustomComponent(owner);
  EXPECT_EQ(comp->GetOwner(), owner);
  EXPECT_EQ(owner->GetComponentCount(), 1);
  delete owner;  // LeakSanitizer tells if comp survived
}

}  // namespace
