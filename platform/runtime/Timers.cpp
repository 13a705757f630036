/*
 * Drives a TTimer from a QTimer it owns. Each setter calls UpdateTimer, which stops the QTimer and
 * restarts it only when enabled, given a non-zero interval and given a handler.
 */
#include "platform/runtime/Timers.h"

#include <QTimer>

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(std::make_unique<QTimer>()) {
  // Each timeout is routed to the virtual Timer, so subclasses can override it.
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Timer(); });
}

TTimer::~TTimer() { FTimer->stop(); }

void TTimer::SetEnabled(bool Value) {
  // Setting the same value again returns early, so a running interval is not restarted.
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  FTimer->stop();
  // A timer without a handler or interval never ticks, as on the platform.
  if (FEnabled && FInterval != 0 && FOnTimer) FTimer->start(static_cast<int>(FInterval));
}

void TTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}
