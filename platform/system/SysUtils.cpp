/*
 * Converts between the platform's date-time number and QDateTime, and formats dates, times and
 * numbers through the system locale. EncodeDateTime is the only encoder; QDateTimeToDateTime and
 * TrySystemTimeToDateTime just feed it fields. Every text function decodes through
 * DateTimeToQDateTime first, so all of them read dates before the epoch the same way.
 */
#include "platform/system/SysUtils.h"

#include <QLocale>
#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);

QLocale UserLocale() {
  QLocale loc = QLocale::system();
  // Turning grouping on: 1234567.5 with 2 decimals becomes "1,234,567.50" in an English locale.
  loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
  return loc;
}

// The locale's long time without the time zone, which a date-time value does not carry.
QString LongTimeFormat() {
  QString f = QLocale::system().timeFormat(QLocale::LongFormat);
  // 't' is the time-zone specifier of Qt format strings.
  f.remove(QLatin1Char('t'));
  return f.trimmed();
}

}  // namespace

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  const QDate d(Year, Month, Day);
  const double days = static_cast<double>(kEpoch.daysTo(d));
  const double frac = (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + MSec) / 86400000.0;
  // Before the epoch the fraction still counts forward from midnight, as the platform's
  // values do: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime DateTimeToQDateTime(TDateTime Value) {
  const double days = std::trunc(Value);
  // trunc rounds toward zero and fabs drops the sign, so -1.25 gives day -1 plus 0.25, which is
  // 06:00, the reverse of EncodeDateTime.
  const double frac = std::fabs(Value - days);
  // Rounding to whole milliseconds keeps binary fractions from losing one: 0.5 gives 43200000.
  const qint64 ms = static_cast<qint64>(std::llround(frac * 86400000.0));
  return QDateTime(kEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(ms);
}

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
  // The value's own date and time fields are taken as they stand; no time-zone conversion is made.
  const QTime t = Value.time();
  const QDate d = Value.date();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

bool TrySystemTimeToDateTime(const SYSTEMTIME& Time, TDateTime& Value) {
  // Fields are checked before encoding so QDate only ever sees a valid date; an hour of 24 is
  // refused.
  if (!QDate::isValid(Time.wYear, Time.wMonth, Time.wDay) || Time.wHour > 23 || Time.wMinute > 59 ||
      Time.wSecond > 59 || Time.wMilliseconds > 999)
    return false;
  Value = EncodeDateTime(Time.wYear, Time.wMonth, Time.wDay, Time.wHour, Time.wMinute, Time.wSecond,
                         Time.wMilliseconds);
  return true;
}

QString DateToStr(TDateTime Value) {
  return QLocale::system().toString(DateTimeToQDateTime(Value).date(), QLocale::ShortFormat);
}

QString ShortTimeToStr(TDateTime Value) {
  return QLocale::system().toString(DateTimeToQDateTime(Value).time(), QLocale::ShortFormat);
}

QString TimeToStr(TDateTime Value) {
  return QLocale::system().toString(DateTimeToQDateTime(Value).time(), LongTimeFormat());
}

QString DateTimeToStr(TDateTime Value) {
  const QDateTime dt = DateTimeToQDateTime(Value);
  return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         QLocale::system().toString(dt.time(), LongTimeFormat());
}

QString ShortDateTimeToStr(TDateTime Value) {
  const QDateTime dt = DateTimeToQDateTime(Value);
  return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         QLocale::system().toString(dt.time(), QLocale::ShortFormat);
}

QString FormatFloatGrouped(double Value, int Decimals) { return UserLocale().toString(Value, 'f', Decimals); }
