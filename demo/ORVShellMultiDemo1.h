// The events log window: one report row for each event that the demonstration window's
// three shell views raise, in the column of the view that raised it.
#pragma once

#include "platform/controls/Forms.h"
#include "platform/controls/StdCtrls.h"

class TEventsLogForm : public TForm {
 public:
  // Reads the window from its stored description; it starts hidden.
  explicit TEventsLogForm(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TListView* GetLogListView() const { return FLogListView; }

 private:
  TListView* FLogListView = nullptr;
};

extern TEventsLogForm* EventsLogForm;
