// Types shared by every package of the library: package identities and their version table.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The package identities. This library reports three of them (pi_ORV_RTLX, pi_ORV_SHELL,
// pi_ORV_TOOLS); the others name sibling packages and keep their ordinals stable.
enum TORVPackageID : uint8_t {
  pi_ORV_BASE,
  pi_ORV_GRAPHICS,
  pi_ORV_CONTROLS,
  pi_ORV_EDITORS,
  pi_ORV_GRID,
  pi_ORV_CHARTS,
  pi_ORV_REPORTS,
  pi_ORV_DATA,
  pi_ORV_DBCONTROLS,
  pi_ORV_DIALOGS,
  pi_ORV_MENUS,
  pi_ORV_TOOLBARS,
  pi_ORV_DOCKING,
  pi_ORV_SKINS,
  pi_ORV_PRINTING,
  pi_ORV_NETWORK,
  pi_ORV_INTERNET,
  pi_ORV_MULTIMEDIA,
  pi_ORV_SYSTEM,
  pi_ORV_RTLX,  // 19
  pi_ORV_FILES,
  pi_ORV_REGISTRY,
  pi_ORV_SHELL,  // 22
  pi_ORV_TRAY,
  pi_ORV_HOOKS,
  pi_ORV_SERVICES,
  pi_ORV_SECURITY,
  pi_ORV_CRYPTO,
  pi_ORV_TOOLS,  // 28
  pi_ORV_SCRIPT,
  pi_ORV_XML,
  pi_ORV_COMPRESS,
  pi_ORV_IMAGING,
  pi_ORV_LAYOUT,
  pi_ORV_INSPECTOR,
  pi_ORV_WIZARDS,
  pi_ORV_CALENDAR,
  pi_ORV_SCHEDULER,
  pi_ORV_SPELL,
  pi_ORV_HELP,
  pi_ORV_DESIGN
};
static_assert(pi_ORV_RTLX == 19 && pi_ORV_SHELL == 22 && pi_ORV_TOOLS == 28 && pi_ORV_DESIGN == 40);

constexpr int ORVPackageCount = 41;

struct ORVVersionInfo {
  const char* DisplayName;
  const char* Version;
  const char* ReleaseDate;
};

// One row per package identity, in ordinal order.
extern const std::array<ORVVersionInfo, ORVPackageCount> ORVPackageVersions;

// The text of the never-stored "About" pseudo-property.
using TORVAboutVar = QString;
