// The control library's timer component: OnTimer every Interval milliseconds while enabled,
// delivered from the event loop of the UI thread.
#pragma once

#include <memory>

#include "platform/runtime/Classes.h"

class QTimer;

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool GetEnabled() const { return FEnabled; }
  // Enabling starts a fresh interval; disabling drops the pending tick.
  void SetEnabled(bool Value);
  uint32_t GetInterval() const { return FInterval; }
  // A running timer restarts with the new interval; 0 stops ticking but keeps Enabled.
  void SetInterval(uint32_t Value);
  const TNotifyEvent& GetOnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  std::unique_ptr<QTimer> FTimer;
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};
