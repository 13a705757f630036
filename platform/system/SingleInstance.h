// Detection of an earlier instance of a program and a channel to pass it data, the Linux
// counterpart of a named shared memory block plus WM_COPYDATA between processes.
//
// The first instance holds an exclusive lock on "<dir>/<name>.lock" and listens on the
// local socket "<dir>/<name>.sock", where <dir> is $XDG_RUNTIME_DIR/orv-instance (or
// /tmp/orv-instance-<uid> without a runtime directory). The kernel drops the lock when its
// holder ends, however it ends, so a crashed instance is never taken for a running one;
// its stale socket is replaced by the next first instance.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>

#include "platform/system/Messages.h"

// Where XDG_RUNTIME_DIR is unset, makes a private runtime folder ($TMPDIR or /tmp,
// "runtime-<uid>", mode 0700, ours) and sets the variable to it; runs by itself before
// main in every program that links the single-instance channel. False when no such folder
// could be had (the variable stays unset).
bool EnsureRuntimeDir();

using ULONG_PTR = uintptr_t;
using PVOID = void*;

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};

class QLocalServer;

class TSingleInstance {
 public:
  // The largest block a later instance may pass; bigger ones are refused by both sides.
  static constexpr uint32_t MaxDataSize = 64u << 20;

  // Registers `Name`. Failing to create the lock file leaves the object neither first nor
  // later: no earlier instance is assumed and nothing listens.
  explicit TSingleInstance(const QString& Name);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  bool IsPrevRunning() const { return FPrevRunning; }
  bool IsFirst() const { return FListening; }
  // The first instance's four values (module, application window, main window, monitor
  // window), as it published them; all 0 for a first instance.
  const std::array<uint32_t, 4>& PrevValues() const { return FPrevValues; }
  // The first instance publishes its values for later ones.
  void Publish(const std::array<uint32_t, 4>& Values);

  // Where data from later instances go, as WM_COPYDATA sent with no sender window.
  void SetReceiver(HWND Wnd) { FReceiver = Wnd; }

  // From a later instance: hands the block to the first one and waits until its receiver
  // has returned. False when nobody answers in time or the block is too large.
  bool SendData(const void* Data, uint32_t Size, LRESULT* Result = nullptr, int TimeoutMs = 10000) const;

  // The directory that holds the locks and sockets.
  static QString Directory();

 private:
  void Serve();
  int FLockFd = -1;
  bool FPrevRunning = false;
  bool FListening = false;
  std::array<uint32_t, 4> FPrevValues{};
  QString FLockPath;
  QString FSocketPath;
  HWND FReceiver = nullptr;
  std::unique_ptr<QLocalServer> FServer;
};
