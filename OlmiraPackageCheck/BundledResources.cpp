/*
 * Registers the bundled Qt resources once and builds the application icon from the registered 16-
 * and 32-pixel images.
 */
#include "BundledResources.h"

// Outside any namespace, as Qt's resource registration requires.
static void RegisterBundledResources() { Q_INIT_RESOURCE(OlmiraPackageCheck); }

void EnsureBundledResources() {
  // The function-local static runs the registration on the first call only.
  static const bool registered = [] {
    RegisterBundledResources();
    return true;
  }();
  static_cast<void>(registered);
}

QIcon ApplicationIcon() {
  EnsureBundledResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/olmira-package-check-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/olmira-package-check-32.png"), QSize(32, 32));
  return icon;
}
