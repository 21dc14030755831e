#pragma once
// .reg files for the suite's registry store: the reader (file text to
// operations), the writer (key blocks to file text) and the import/export
// glue over Platform/Registry.h. Include this header for all three.
//
//   std::string error;
//   if (!regfile::ImportRegFile("demo.reg", &error)) { ... error is "demo.reg:12: unterminated string" ... }
//   std::string text;
//   regfile::ExportRegKey(platform::HKEY_CURRENT_USER, "Software\\Trabeq\\OLMIRA", &text);

#include "olmira-reg/RegFileReader.h"
#include "olmira-reg/RegFileWriter.h"
#include "olmira-reg/RegImportExport.h"
#include "olmira-reg/RegModel.h"
