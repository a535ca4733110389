// Starting the program with the user's session: a desktop entry in the
// autostart folder of the XDG desktop rules, $XDG_CONFIG_HOME/autostart (or
// ~/.config/autostart), named quorvel.desktop. Its presence is the setting;
// nothing else records it. The entry starts the program's executable with
// "--bandeja", so that it starts hidden in the tray.
//
// The entry is written whole through AtomicFile and never through a link.
// Any thread; failures raise Error with the path and the system's reason.
#pragma once

#include <QByteArray>
#include <QString>

namespace Autostart {

// The entry's path for the current environment.
QString entryPath();

// Whether the entry exists (any kind of file by that name).
bool isEnabled();

// Writes the entry for the executable at `executable`, an absolute path (the
// running program's is QCoreApplication::applicationFilePath()); makes the
// autostart folder when it is missing. Raises Error when the entry's name is
// taken by a link or by anything but a regular file.
void enable(const QString& executable);

// Removes the entry; nothing happens when there is none.
void disable();

// The entry's text for `executable`.
QByteArray entryText(const QString& executable);

}  // namespace Autostart
