#pragma once
// The package report: title, date line and the four sections, each under its
// heading and separator. One builder serves the desktop document and the
// headless command, so both give the same text.

#include <ctime>
#include <string>

#include "OlmiraPackage.h"

// Builds the whole report for the moment `now` (local time is shown).
// Lines end with a single line feed.
std::string BuildPackageReport(const OlmiraPackage& package, std::time_t now);

// The same for the current time.
std::string BuildPackageReport(const OlmiraPackage& package);
