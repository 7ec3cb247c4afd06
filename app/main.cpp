/*
 * Hands the command line to RunDesktopProgram and returns its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    return glyphcast::RunDesktopProgram(argc, argv);
}
