// Small component classes with one published property of every kind, shared by the tests
// of the component model, the property tables and the stored descriptions.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/runtime/Collections.h"
#include "platform/runtime/Filer.h"
#include "platform/runtime/TypInfo.h"

namespace fixtures {

// The names in EnumInfo<TKind> below are listed in the order of these enumerators.
enum class TKind { kiAlpha, kiBeta, kiGamma };
// TOptions is a TSet with 8 as its second argument, although only four values are declared.
enum TOption { opFirst, opSecond, opThird, opFourth };
using TOptions = TSet<TOption, 8>;

}  // namespace fixtures

// Names are listed by enumerator position; the round-trip test writes TKind::kiGamma as "Kind =
// kiGamma", so reordering either list changes what is read and written.
template <>
inline const TEnumInfo& EnumInfo<fixtures::TKind>() {
  static const TEnumInfo info{QStringLiteral("TKind"), {"kiAlpha", "kiBeta", "kiGamma"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<fixtures::TOption>() {
  static const TEnumInfo info{QStringLiteral("TOption"), {"opFirst", "opSecond", "opThird", "opFourth"}};
  return info;
}

namespace fixtures {

// Two colours with names; the others go by number.
inline QString ColorToIdent(int64_t V) {
  // Any other value gets an empty QString, and the tests expect such colours to be written as
  // plain numbers (for example "Color = 1193046").
  if (V == 0xFFFFFFFF) return QStringLiteral("clWhite");
  if (V == 0xFF000000) return QStringLiteral("clNone");
  return {};
}
// Tries the two named values and compares the identifier case-insensitively; on a match it stores
// the value in V. With no match V is left untouched and false is returned, which the reader
// reports as "'clPink' is not a name".
inline bool IdentToColor(const QString& S, int64_t& V) {
  for (int64_t c : {int64_t{0xFFFFFFFF}, int64_t{0xFF000000}})
    if (ColorToIdent(c).compare(S, Qt::CaseInsensitive) == 0) {
      V = c;
      return true;
    }
  return false;
}

// What happened, in order: destructions, Loaded calls with the state they saw.
inline std::vector<QString>& Log() {
  // A single function-local log shared by every test; FilerTest::SetUp clears it, and the damage
  // test clears it each round.
  static std::vector<QString> log;
  return log;
}

// A sub-object whose defaults equal the field initialisers, so only changed values are written,
// for example "Font.Size = 12" alone.
class TFxFont : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxFont, TPersistent>("TFxFont")
                                       .Property("Name", &TFxFont::GetName, &TFxFont::SetName, "Sans")
                                       .Property("Size", &TFxFont::GetSize, &TFxFont::SetSize, 9);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QString GetName() const { return FName; }
  void SetName(const QString& V) { FName = V; }
  int32_t GetSize() const { return FSize; }
  void SetSize(int32_t V) { FSize = V; }
  // Copies field by field from another TFxFont and hands any other source to TPersistent::Assign.
  // SetFont relies on this so the widget keeps its own font object.
  void Assign(TPersistent* Source) override {
    if (auto* f = dynamic_cast<TFxFont*>(Source)) {
      FName = f->FName;
      FSize = f->FSize;
      return;
    }
    TPersistent::Assign(Source);
  }

 private:
  QString FName = QStringLiteral("Sans");
  int32_t FSize = 9;
};

// The collection item behind Columns; Width's default of 50 matches FWidth, so an item with only
// Width changed writes only Width.
class TFxColumn : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxColumn, TCollectionItem>("TFxColumn")
                                       .Property("Caption", &TFxColumn::GetCaption, &TFxColumn::SetCaption, "")
                                       .Property("Width", &TFxColumn::GetWidth, &TFxColumn::SetWidth, 50);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QString GetCaption() const { return FCaption; }
  void SetCaption(const QString& V) { FCaption = V; }
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t V) { FWidth = V; }

 private:
  QString FCaption;
  int32_t FWidth = 50;
};

// One published property of each kind, a stored test, a never-stored property, legacy
// names and a reference that it forgets when the component goes.
class TFxWidget : public TComponent {
 public:
  // FColumns is given the factory for TFxColumn, so Add() on it makes TFxColumn items; that is why
  // the tests cast Add()'s result.
  explicit TFxWidget(TComponent* AOwner) : TComponent(AOwner), FColumns(TCollection::FactoryOf<TFxColumn>(), this) {}
  // Logs the buddy's name, which reads FBuddy; that stays valid only because Notification clears
  // FBuddy when the buddy is removed.
  ~TFxWidget() override {
    // A stale reference would be read here, which the sanitizer catches.
    Log().push_back(QStringLiteral("free %1%2").arg(GetName(), FBuddy ? " buddy " + FBuddy->GetName() : QString()));
  }

  // The tests' expected texts show properties written in this order. Big and Buddy have no
  // default; Idents attaches the colour names to Color; Stored makes Hint conditional and keeps
  // About out; Lines, Columns and ReadOnly have no setter.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TFxWidget, TComponent>("TFxWidget")
            .Property("Count", &TFxWidget::GetCount, &TFxWidget::SetCount, 7)
            .Property("Big", &TFxWidget::GetBig, &TFxWidget::SetBig)
            .Property("Ratio", &TFxWidget::GetRatio, &TFxWidget::SetRatio, 1.5)
            .Property("Enabled", &TFxWidget::GetEnabled, &TFxWidget::SetEnabled, true)
            .Property("Caption", &TFxWidget::GetCaption, &TFxWidget::SetCaption, "")
            .Property("Kind", &TFxWidget::GetKind, &TFxWidget::SetKind, TKind::kiAlpha)
            .Property("Options", &TFxWidget::GetOptions, &TFxWidget::SetOptions, TOptions{opFirst})
            .Property("Color", &TFxWidget::GetColor, &TFxWidget::SetColor, 0xFF000000u)
            .Idents(&ColorToIdent, &IdentToColor)
            .Property("Font", &TFxWidget::GetFont, &TFxWidget::SetFont)
            .Property("Lines", &TFxWidget::GetLines, nullptr)
            .Property("Columns", &TFxWidget::GetColumns, nullptr)
            .Property("Data", &TFxWidget::GetData, &TFxWidget::SetData, QByteArray())
            .Property("Buddy", &TFxWidget::GetBuddy, &TFxWidget::SetBuddy)
            .Property("Hint", &TFxWidget::GetHint, &TFxWidget::SetHint)
            .Stored(&TFxWidget::IsHintStored)
            .Property("About", &TFxWidget::GetAbout, &TFxWidget::SetAbout)
            .Stored(false)
            .Property("ReadOnly", &TFxWidget::GetReadOnly, nullptr, 0)
            .Property("OnChange", &TFxWidget::GetOnChange, &TFxWidget::SetOnChange);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  int32_t GetCount() const { return FCount; }
  void SetCount(int32_t V) { FCount = V; }
  int64_t GetBig() const { return FBig; }
  void SetBig(int64_t V) { FBig = V; }
  double GetRatio() const { return FRatio; }
  void SetRatio(double V) { FRatio = V; }
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool V) { FEnabled = V; }
  QString GetCaption() const { return FCaption; }
  // Records the component state seen at the moment of the call, so a test can see that properties
  // are set while both csLoading and csReading are on.
  void SetCaption(const QString& V) {
    FCaption = V;
    CaptionSetIn = GetComponentState();
  }
  TKind GetKind() const { return FKind; }
  void SetKind(TKind V) { FKind = V; }
  TOptions GetOptions() const { return FOptions; }
  void SetOptions(TOptions V) { FOptions = V; }
  uint32_t GetColor() const { return FColor; }
  void SetColor(uint32_t V) { FColor = V; }
  TFxFont* GetFont() const { return FFont.get(); }
  // Copies into the owned font through Assign instead of replacing the pointer, so FFont stays
  // owned by this widget.
  void SetFont(TFxFont* V) { FFont->Assign(V); }
  TStringList* GetLines() const { return FLines.get(); }
  // The getter is const, yet it returns a mutable pointer, so the reader and the tests can add
  // items through it.
  TCollection* GetColumns() const { return const_cast<TCollection*>(&FColumns); }
  QByteArray GetData() const { return FData; }
  void SetData(const QByteArray& V) { FData = V; }
  TFxWidget* GetBuddy() const { return FBuddy; }
  void SetBuddy(TFxWidget* V) { FBuddy = V; }
  QString GetHint() const { return FHint; }
  void SetHint(const QString& V) { FHint = V; }
  // Hint is stored unless it equals "auto", so an empty Hint is written as "Hint = ''" while
  // "auto" is left out.
  bool IsHintStored() const { return FHint != QStringLiteral("auto"); }
  // About always returns a constant and the setter ignores its value; with Stored(false) it never
  // reaches the output.
  QString GetAbout() const { return QStringLiteral("Widgets 1.0"); }
  void SetAbout(const QString&) {}
  int32_t GetReadOnly() const { return 42; }
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent V) { FOnChange = std::move(V); }
  void DoChange() {
    if (FOnChange) FOnChange(this);
  }

  // Logs name, csLoading, csReading and buddy name. It throws only after TComponent::Loaded has
  // run, and only for the marker caption that the failing-Loaded test uses.
  void Loaded() override {
    const TComponentState s = GetComponentState();
    Log().push_back(QStringLiteral("loaded %1 loading=%2 reading=%3 buddy=%4")
                        .arg(GetName())
                        .arg(s.Contains(csLoading))
                        .arg(s.Contains(csReading))
                        .arg(FBuddy ? FBuddy->GetName() : QStringLiteral("-")));
    TComponent::Loaded();
    if (FCaption == QStringLiteral("fail in Loaded")) throw EComponentError(QStringLiteral("Loaded failed"));
  }

 protected:
  // Clears FBuddy when the component it points to is removed, and then passes the notification on
  // to the base.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove && AComponent == FBuddy) FBuddy = nullptr;
    TComponent::Notification(AComponent, Operation);
  }
  // Older descriptions said "OldCount" and "Species"; both are read, never written.
  void DefineProperties(TFiler* Filer) override {
    TComponent::DefineProperties(Filer);
    // Reads an integer into FCount. The writer is null and the stored flag false, so OldCount is
    // accepted on input but never written.
    Filer->DefineProperty(
        QStringLiteral("OldCount"), [this](TReader& R) { FCount = R.ReadInteger(); }, nullptr, false);
    // Only spCat changes FKind; any other identifier is consumed and ignored, so "Species = spDog"
    // leaves the kind at kiAlpha.
    Filer->DefineProperty(
        QStringLiteral("Species"),
        [this](TReader& R) {
          const QString s = R.ReadIdent();
          if (s == QStringLiteral("spCat")) FKind = TKind::kiGamma;  // others mean nothing now
        },
        nullptr, false);
    // The stored flag is computed when DefineProperties runs, so Extra is written only while
    // FExtra is non-empty.
    Filer->DefineBinaryProperty(
        QStringLiteral("Extra"), [this](const QByteArray& D) { FExtra = D; }, [this] { return FExtra; },
        !FExtra.isEmpty());
  }

 public:
  // Public, so tests can set and compare it directly; it travels only through the defined property
  // Extra.
  QByteArray FExtra;
  TComponentState CaptionSetIn;  // the state the last SetCaption found

 private:
  int32_t FCount = 7;
  int64_t FBig = 0;
  double FRatio = 1.5;
  bool FEnabled = true;
  QString FCaption;
  TKind FKind = TKind::kiAlpha;
  TOptions FOptions{opFirst};
  uint32_t FColor = 0xFF000000u;
  // Both are owned by the widget; Lines has no setter, so reading fills the existing list.
  std::unique_ptr<TFxFont> FFont = std::make_unique<TFxFont>();
  std::unique_ptr<TStringList> FLines = std::make_unique<TStringList>();
  TCollection FColumns;
  QByteArray FData;
  // Non-owning; Notification clears it when the buddy goes.
  TFxWidget* FBuddy = nullptr;
  QString FHint;
  TNotifyEvent FOnChange;
};

// Redeclares Count with another default and adds a property.
class TFxBigWidget : public TFxWidget {
 public:
  using TFxWidget::TFxWidget;
  // Redeclaring Count with default 9 makes a TFxBigWidget with Count 7 differ from its default, so
  // it is written. Depth is added after the inherited properties.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxBigWidget, TFxWidget>("TFxBigWidget")
                                       .Redeclare("Count", 9)
                                       .Property("Depth", &TFxBigWidget::GetDepth, &TFxBigWidget::SetDepth, 0);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  int32_t GetDepth() const { return FDepth; }
  void SetDepth(int32_t V) { FDepth = V; }

 private:
  int32_t FDepth = 0;
};

// A container whose children are written inside it: the parent relation of controls.
class TFxPanel : public TFxWidget {
 public:
  using TFxWidget::TFxWidget;
  // Detaches every child and then leaves its own parent's list, so no panel keeps a pointer to
  // this one after it is freed.
  ~TFxPanel() override {
    for (TFxPanel* c : FChildren) c->FParent = nullptr;
    if (FParent) FParent->RemoveChild(this);
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxPanel, TFxWidget>("TFxPanel");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TFxPanel* GetParent() const { return FParent; }
  // Leaves the old parent's list before joining the new one, so a panel is never in two child
  // lists. Null only detaches; setting the same parent moves the panel to the end.
  void SetParent(TFxPanel* P) {
    if (FParent) FParent->RemoveChild(this);
    FParent = P;
    if (P) P->FChildren.push_back(this);
  }
  const std::vector<TFxPanel*>& Children() const { return FChildren; }

  // Reporting a parent and listing child panels in GetChildren is what lets the writer nest P2
  // inside P1 and P3 inside P2.
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FParent; }
  // dynamic_cast gives null for anything that is not a TFxPanel, so such a value detaches the
  // panel.
  void SetParentComponent(TComponent* Value) override { SetParent(dynamic_cast<TFxPanel*>(Value)); }
  // Lists the base class's children first, then only those child panels whose owner is Root;
  // panels owned elsewhere are skipped.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override {
    TFxWidget::GetChildren(Proc, Root);
    for (TFxPanel* c : FChildren)
      if (c->GetOwner() == Root) Proc(c);
  }

 private:
  // The erase-remove idiom drops every occurrence of C.
  void RemoveChild(TFxPanel* C) { FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), C), FChildren.end()); }
  TFxPanel* FParent = nullptr;
  std::vector<TFxPanel*> FChildren;
};

// A root with handlers that event properties of its components name.
class TFxForm : public TComponent {
 public:
  using TComponent::TComponent;
  // The Method entries make handlers findable by name for event properties. Filter takes a second
  // parameter, and the tests expect "does not fit event OnChange" for it.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxForm, TComponent>("TFxForm")
                                       .Property("Caption", &TFxForm::GetCaption, &TFxForm::SetCaption, "")
                                       .Method("WidgetChange", &TFxForm::WidgetChange)
                                       .Method("OtherChange", &TFxForm::OtherChange)
                                       .Method("Filter", &TFxForm::Filter);
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QString GetCaption() const { return FCaption; }
  void SetCaption(const QString& V) { FCaption = V; }

  // Assumes Sender is a TComponent; each call appends the handler name and the sender's name to
  // Calls.
  void WidgetChange(TObject* Sender) { Calls << "WidgetChange " + static_cast<TComponent*>(Sender)->GetName(); }
  void OtherChange(TObject* Sender) { Calls << "OtherChange " + static_cast<TComponent*>(Sender)->GetName(); }
  void Filter(TObject*, bool& Accept) { Accept = false; }

  void Loaded() override {
    Log().push_back(QStringLiteral("loaded %1 loading=%2 reading=%3")
                        .arg(GetName())
                        .arg(GetComponentState().Contains(csLoading))
                        .arg(GetComponentState().Contains(csReading)));
    TComponent::Loaded();
  }

  QStringList Calls;

 private:
  QString FCaption;
};

// A class that is registered but cannot be created: the reader must say so.
class TFxAbstractThing : public TComponent {
 public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TFxAbstractThing, TComponent>("TFxAbstractThing");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  // The pure virtual makes the class abstract; together with the protected constructor, the reader
  // is expected to report "Cannot create a TFxAbstractThing".
  virtual void Pure() = 0;

 protected:
  using TComponent::TComponent;
};

// Registers five classes; TFxFont and TFxColumn are not registered here. FilerTest calls this
// before every test.
inline void RegisterAll() {
  RegisterClass<TFxWidget>();
  RegisterClass<TFxBigWidget>();
  RegisterClass<TFxPanel>();
  RegisterClass<TFxForm>();
  RegisterClass<TFxAbstractThing>();
}

}  // namespace fixtures
