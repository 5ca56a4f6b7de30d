#include "gui/desktop_session.h"

int main(int argc, char** argv) {
    return zentrova::RunDesktopProgram(argc, argv);
}
