/*
 * Disables core dumps before anything else runs, then runs the desktop program and returns its
 * result.
 */
#include "app/process_hardening.h"
#include "gui/desktop_session.h"

int main(int argc, char** argv) {
    zentrova::DisableCoreDumps();
    return zentrova::RunDesktopProgram(argc, argv);
}
