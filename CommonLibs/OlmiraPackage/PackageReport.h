#pragma once
// The package report: title, date line and the four sections, each under its
// heading and separator. One producer serves the desktop document (which
// collects the whole text) and the headless command (which streams it), so
// both give the same text.

#include <ctime>
#include <string>

#include "OlmiraPackage.h"
#include "ReportSink.h"

// Writes the whole report for the moment `now` (local time is shown) into
// `sink`, each section as it is produced. Lines end with a single line feed.
void WritePackageReport(const OlmiraPackage& package, std::time_t now, ReportSink& sink);

// The same collected in one text.
std::string BuildPackageReport(const OlmiraPackage& package, std::time_t now);

// The same for the current time.
std::string BuildPackageReport(const OlmiraPackage& package);
