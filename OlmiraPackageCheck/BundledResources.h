#pragma once
// The images bundled with the tool: the application icon and the toolbar
// buttons, under ":/icons" and ":/toolbar".

#include <QIcon>

// Registers the bundled images (they live in a static library, so Qt does not
// find them by itself). May be called any number of times.
void EnsureBundledResources();

// The application icon in its two sizes, 16 and 32 pixels.
QIcon ApplicationIcon();
