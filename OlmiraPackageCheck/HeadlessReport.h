#pragma once
// The headless report command: the package report (text or JSON) on standard
// output or in a file, or the comparison of two JSON reports, without a
// display (for remote shells). Needs no Qt.

// Whether the command line asks for the headless command (--report, --output,
// --format, --compare, --include-times, --help or --version), so that no
// window system is touched.
bool IsHeadlessCommandLine(int argc, char** argv);

// Runs it; returns the process exit status.
int RunHeadlessCommand(int argc, char** argv);
