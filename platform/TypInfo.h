// Published property tables: one per class, read by the stored-description reader and
// writer and by the settings store's object streaming.
#pragma once

#include <QString>

struct TClassInfo {
  QString Name;
  const TClassInfo* Parent = nullptr;
};
