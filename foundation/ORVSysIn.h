// Platform version classification and small system information helpers.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

// Index into PlatformVersionNames, or -1 when the running version is outside the table.
extern int PlatformVersionIndex;
extern bool PlatformIsWin7;
extern bool PlatformIsWin8;
extern bool PlatformIsWin81;
extern bool PlatformIsWin10;
extern bool PlatformAtLeastWin7;
extern bool PlatformAtLeastWin8;
extern bool PlatformAtLeastWin10;

extern const std::array<const char*, 18> PlatformVersionNames;

struct TPlatformVersionClass {
  int Index = -1;
  bool IsWin7 = false;
  bool IsWin8 = false;
  bool IsWin81 = false;
  bool IsWin10 = false;
  bool AtLeastWin7 = false;
  bool AtLeastWin8 = false;
  bool AtLeastWin10 = false;
};

// The classification of a version: major, minor and build numbers and the product type
// (1 for a workstation, anything else a server).
TPlatformVersionClass ClassifyPlatformVersion(uint32_t Major, uint32_t Minor, uint32_t Build, int ProductType);

// Classifies the running system (the kernel's release numbers) into the variables above.
// Runs once at start; a version outside the table leaves the index unset and starts
// normally.
void InitializePlatformVersion();

uint8_t ScreenColorDepth();
// 0 major, 1 minor, 2 platform id, 3 build, 4 service pack major, 5 service pack minor,
// 6 suite mask, 7 product type; 0 when the call fails or the selector is above 7.
int32_t PlatformVersionField(uint8_t Selector);
QString CurrentUserName();
