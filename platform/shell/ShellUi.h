// The windows the shell itself shows for a command: an object's properties, the choice
// of an application to open a file with, and messages about failures.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/shell/DesktopEntries.h"

class QWidget;

namespace ShellUi {

// Shows the properties of file-system objects in a window of their own that closes
// itself; returns at once. False when none of the paths exists.
bool ShowProperties(QWidget* owner, const QStringList& paths);

// Asks which application should open `path`: the applications for its type, the default
// first. Empty when the user cancels or no application handles the type.
std::optional<TDesktopEntry> ChooseApplication(QWidget* owner, const QString& path);

// A message about a failed command, shown without waiting for the user.
void ShowError(QWidget* owner, const QString& title, const QString& text);

}  // namespace ShellUi
