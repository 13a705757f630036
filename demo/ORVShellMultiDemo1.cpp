/*
 * Creates the events log window from its stored description; if the description has no LogListView
 * list view, construction throws EReadError naming the description file.
 */
#include "demo/ORVShellMultiDemo1.h"

TEventsLogForm* EventsLogForm = nullptr;

TEventsLogForm::TEventsLogForm(TComponent* AOwner) : TForm(AOwner) {
  ReadDescription(QStringLiteral("ORVShellMultiDemo1.desc"));
  FLogListView = dynamic_cast<TListView*>(FindComponent(QStringLiteral("LogListView")));
  if (!FLogListView) throw EReadError(QStringLiteral("ORVShellMultiDemo1.desc: LogListView missing"));
}

const TClassInfo& TEventsLogForm::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TEventsLogForm, TForm>("TEventsLogForm");
  return info;
}
