#pragma once
// The search of the application folder that both forms of the report (text
// and JSON) list: one loop, one set of messages.

#include <functional>
#include <string>

#include "Platform/FileSystem.h"

// Calls `visit` with each entry of `folder` (which ends with a separator)
// whose name ends in ".<extension>", in the search's order, and the entry's
// full path: the found name joined to the folder as it is, never split, so
// a name holding '\' or a colon names its own file. An empty folder (the
// stored one cannot be used) is never searched: like a failed search it
// shows "Cannot find files"; a search that ends early shows "Cannot search
// files".
void SearchInstalledFiles(const std::string& folder, const char* extension,
                          const std::function<void(const std::string& fullPath, const platform::FindData& entry)>& visit);
