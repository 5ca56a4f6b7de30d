#pragma once
// Roles Qt cannot guess for the program's own widgets: the main window is a plain QWidget, which
// assistive technology would otherwise be told is a "filler"; it is the application's frame.

namespace zentrova {

// Installs the accessibility factory once per process (safe to call again).
void InstallAccessibleRoles();

}  // namespace zentrova
