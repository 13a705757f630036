// The session and system buses as a test wants them: which session managers run, what
// logind answers, whether the requests that would act are accepted, and every call made.
// Nothing reaches a real bus while it lives, nor after it: the test programs' main puts a
// bus where nobody answers in place of the real ones, and this one leaves that behind.
#pragma once

#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/system/Logind.h"

class TFakeBus {
 public:
  TFakeBus() {
    SetBusTransportForTesting([this](const TBusCall& c) { return Answer(c); });
  }
  ~TFakeBus() { SetBusTransportForTesting(NobodyAnswers()); }
  TFakeBus(const TFakeBus&) = delete;
  TFakeBus& operator=(const TFakeBus&) = delete;

  static TBusTransport NobodyAnswers() {
    return [](const TBusCall&) { return TBusReply{}; };
  }

  // The names that have an owner on the session bus, e.g. "org.gnome.SessionManager".
  QStringList SessionManagers;
  // logind's answers: "yes", "challenge", "no" or "na".
  QString CanPowerOff = QStringLiteral("yes");
  QString CanReboot = QStringLiteral("yes");
  // Whether the calls that would log off, power off or reboot succeed.
  bool Accept = true;
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_3";

  std::vector<TBusCall> Calls;

  // The calls that would act, as "Interface.Method(arguments)" with " interactive" after
  // those that may ask the user to authenticate; questions are left out.
  QStringList Actions() const {
    QStringList out;
    for (const TBusCall& c : Calls) {
      if (IsQuestion(c)) continue;
      QStringList args;
      for (const QVariant& a : c.Arguments) args << a.toString();
      out << QStringLiteral("%1.%2(%3)%4")
                 .arg(c.Interface, c.Method, args.join(QLatin1Char(',')),
                      c.Interactive ? QStringLiteral(" interactive") : QString());
    }
    return out;
  }

 private:
  static bool IsQuestion(const TBusCall& c) {
    return c.Method == QLatin1String("NameHasOwner") || c.Method.startsWith(QLatin1String("Can")) ||
           c.Method == QLatin1String("GetSessionByPID");
  }

  TBusReply Answer(const TBusCall& c) {
    Calls.push_back(c);
    TBusReply r;
    if (c.Method == QLatin1String("NameHasOwner")) {
      r.Answered = true;
      r.Values = {c.Bus == TBus::Session && SessionManagers.contains(c.Arguments.value(0).toString())};
    } else if (c.Method == QLatin1String("CanPowerOff") || c.Method == QLatin1String("CanReboot")) {
      r.Answered = true;
      r.Values = {c.Method == QLatin1String("CanReboot") ? CanReboot : CanPowerOff};
    } else if (c.Method == QLatin1String("GetSessionByPID")) {
      r.Answered = true;
      r.Values = {QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSessionPath)))};
    } else {
      r.Answered = Accept;
      if (!Accept) r.Error = QStringLiteral("Refused");
    }
    return r;
  }
};
