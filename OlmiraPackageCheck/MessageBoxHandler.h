#pragma once
// Shows the system's message boxes (platform::MessageBox) as Qt message
// boxes, with the buttons and icon the style flags ask for.

// Installs the handler; needs a QApplication until RemoveQtMessageBoxHandler.
void InstallQtMessageBoxHandler();
void RemoveQtMessageBoxHandler();

// The box itself: returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO).
int ShowQtMessageBox(const char* text, const char* caption, unsigned style);
