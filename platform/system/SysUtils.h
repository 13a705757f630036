// Dates, times and numbers as the user's locale writes them, and the platform's date-time
// value (days since 1899-12-30, the fraction being the time of day).
#pragma once

#include <QDateTime>
#include <QString>

#include "platform/system/FileTimes.h"

using TDateTime = double;

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec);
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime& Value);
// A system time as a date-time value; false when its fields are out of range.
bool TrySystemTimeToDateTime(const SYSTEMTIME& Time, TDateTime& Value);

// The locale's short date, short time, long time (hours, minutes, seconds) and short date
// with long time.
QString DateToStr(TDateTime Value);
QString ShortTimeToStr(TDateTime Value);
QString TimeToStr(TDateTime Value);
QString DateTimeToStr(TDateTime Value);
QString ShortDateTimeToStr(TDateTime Value);

// A number with the locale's grouping and decimal separators and `Decimals` decimals.
QString FormatFloatGrouped(double Value, int Decimals);
