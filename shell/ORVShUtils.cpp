/*
 * Holds the text name of each special folder and the shell id of each root folder, both indexed by
 * TORVSystemFolder ordinal, and looks a name up among the root folders.
 */
#include "shell/ORVShUtils.h"

#include "foundation/ORVClass.h"

// Names in the enum's exact order, 47 in all; only the last, sfCustomFolder, has no id in the
// table below, so the enum and both tables must change together.
const std::array<const char*, ORVSystemFolderCount> ORVSystemFolderNames = {
    "sfDesktop",          "sfMyComputer",        "sfProgramMenu",
    "sfControlPanel",     "sfPrinters",          "sfPersonal",
    "sfFavorites",        "sfStartup",           "sfRecentDocuments",
    "sfSendto",           "sfRecycleBin",        "sfStartMenu",
    "sfDesktopDirectory", "sfNetworkFolder",     "sfNetworkNeighborhood",
    "sfInternet",         "sfFonts",             "sfTemplates",
    "sfCommonStartMenu",  "sfCommonPrograms",    "sfCommonStartup",
    "sfCommonDesktopDirectory", "sfAppData",     "sfPrintHood",
    "sfAltStartup",       "sfCommonAltStartup",  "sfCommonFavorites",
    "sfInternetCache",    "sfCookies",           "sfHistory",
    "sfMyVideo",          "sfCommonVideo",       "sfMyPictures",
    "sfCommonPictures",   "sfMyMusic",           "sfCommonMusic",
    "sfMyDocuments",      "sfAdminTools",        "sfCommonAdminTools",
    "sfBurnArea",         "sfProfile",           "sfProfiles",
    "sfProgramFiles",     "sfCommonProgramFiles", "sfWindows",
    "sfSystem",           "sfCustomFolder"};

const std::array<int, ORVRootFolderCount> ORVSystemFolderIds = {
    0x00, 0x11, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    0x10, 0x12, 0x13, 0x01, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
    0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x0E, 0x37, 0x27, 0x36, 0x0D, 0x35,
    0x0C, 0x30, 0x2F, 0x3B, 0x28, 0x3E, 0x26, 0x2B, 0x24, 0x25};

// Searches only the first ORVRootFolderCount names, so a match is always a valid index into
// ORVSystemFolderIds; "sfCustomFolder" and any other unmatched text give -1.
int FindRootFolderName(const QString& Name) {
  for (int i = 0; i < ORVRootFolderCount; ++i)
    if (SameTextUnicode(Name, QLatin1String(ORVSystemFolderNames[static_cast<size_t>(i)]))) return i;
  return -1;
}
