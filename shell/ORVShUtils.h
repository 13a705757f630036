// The special folders of the namespace and the table that maps them to the shell's ids.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

enum TORVSystemFolder : uint8_t {
  sfDesktop,
  sfMyComputer,
  sfProgramMenu,
  sfControlPanel,
  sfPrinters,
  sfPersonal,
  sfFavorites,
  sfStartup,
  sfRecentDocuments,
  sfSendto,
  sfRecycleBin,
  sfStartMenu,
  sfDesktopDirectory,
  sfNetworkFolder,
  sfNetworkNeighborhood,
  sfInternet,
  sfFonts,
  sfTemplates,
  sfCommonStartMenu,
  sfCommonPrograms,
  sfCommonStartup,
  sfCommonDesktopDirectory,
  sfAppData,
  sfPrintHood,
  sfAltStartup,
  sfCommonAltStartup,
  sfCommonFavorites,
  sfInternetCache,
  sfCookies,
  sfHistory,
  sfMyVideo,
  sfCommonVideo,
  sfMyPictures,
  sfCommonPictures,
  sfMyMusic,
  sfCommonMusic,
  sfMyDocuments,
  sfAdminTools,
  sfCommonAdminTools,
  sfBurnArea,
  sfProfile,
  sfProfiles,
  sfProgramFiles,
  sfCommonProgramFiles,
  sfWindows,
  sfSystem,
  // A folder given by its path; it has no entry in the table.
  sfCustomFolder
};

// The root folders: every special folder but sfCustomFolder.
using TORVRootFolder = TORVSystemFolder;
constexpr int ORVRootFolderCount = 46;
constexpr int ORVSystemFolderCount = 47;

// A root folder as text: a TORVRootFolder name or a path.
using TORVRoot = QString;

// The members' names by ordinal ("sfDesktop" ... "sfCustomFolder").
extern const std::array<const char*, ORVSystemFolderCount> ORVSystemFolderNames;
// The shell's special folder id of each root folder, by ordinal.
extern const std::array<int, ORVRootFolderCount> ORVSystemFolderIds;

// The root folder a text names (case-insensitively), or -1.
int FindRootFolderName(const QString& Name);
