// olmira-package-check where there is no window: every command line is the
// headless report command.
#include "HeadlessReport.h"

int main(int argc, char** argv) { return RunHeadlessCommand(argc, argv); }
