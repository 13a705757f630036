/*
 * Defines the package version table. Its row order must match the TORVPackageID ordinals, so each
 * row's position is the package identity that indexes it.
 */
#include "foundation/ORVTypes.h"

// Every row gets the same version and release-date strings, so editing them here changes all 41
// packages at once.
#define ORV_ROW(name) ORVVersionInfo{name, "2021.0", "29-03-2021"}

// Rows follow the enum order: position 19 is the runtime extensions, 22 the shell components and
// 28 the tools, matching pi_ORV_RTLX, pi_ORV_SHELL and pi_ORV_TOOLS. Any row with no initializer
// would hold null pointers.
const std::array<ORVVersionInfo, ORVPackageCount> ORVPackageVersions = {
    ORV_ROW("ORV Base Library"),       ORV_ROW("ORV Graphics"),        ORV_ROW("ORV Controls"),
    ORV_ROW("ORV Editors"),            ORV_ROW("ORV Grid"),            ORV_ROW("ORV Charts"),
    ORV_ROW("ORV Reports"),            ORV_ROW("ORV Data Access"),     ORV_ROW("ORV Data Controls"),
    ORV_ROW("ORV Dialogs"),            ORV_ROW("ORV Menus"),           ORV_ROW("ORV Toolbars"),
    ORV_ROW("ORV Docking"),            ORV_ROW("ORV Skins"),           ORV_ROW("ORV Printing"),
    ORV_ROW("ORV Network"),            ORV_ROW("ORV Internet"),        ORV_ROW("ORV Multimedia"),
    ORV_ROW("ORV System"),             ORV_ROW("ORV Runtime Extensions"), ORV_ROW("ORV Files"),
    ORV_ROW("ORV Registry"),           ORV_ROW("ORV Shell Components"), ORV_ROW("ORV Tray"),
    ORV_ROW("ORV Hooks"),              ORV_ROW("ORV Services"),        ORV_ROW("ORV Security"),
    ORV_ROW("ORV Crypto"),             ORV_ROW("ORV Tools"),           ORV_ROW("ORV Script"),
    ORV_ROW("ORV XML"),                ORV_ROW("ORV Compression"),     ORV_ROW("ORV Imaging"),
    ORV_ROW("ORV Layout"),             ORV_ROW("ORV Inspector"),       ORV_ROW("ORV Wizards"),
    ORV_ROW("ORV Calendar"),           ORV_ROW("ORV Scheduler"),       ORV_ROW("ORV Spelling"),
    ORV_ROW("ORV Help"),               ORV_ROW("ORV Designer"),
};
