/*
 * Builds the about box by hand. Each control is placed from dialog-unit coordinates converted with
 * the dialog's own font metrics, then widened to its size hint where the text or icon needs more
 * room. The OK button is pushed to the right of the version label, and the dialog's fixed size is
 * computed last from the placed controls, so the order of these steps matters.
 */
#include "AboutDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "BundledResources.h"
#include "CommandIds.h"

namespace {

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down.
class DialogUnits {
 public:
  // The average character width is the advance of the 52 letters divided by 52.
  explicit DialogUnits(const QFontMetrics& metrics)
      : m_baseX(metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0),
        m_baseY(metrics.height()) {}
  // Rounds to the nearest pixel: with a base width of 7, 50 units give 50*7/4 = 87.5, which
  // becomes 88.
  int X(int units) const { return static_cast<int>(units * m_baseX / 4.0 + 0.5); }
  int Y(int units) const { return static_cast<int>(units * m_baseY / 8.0 + 0.5); }
  QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

 private:
  double m_baseX;
  double m_baseY;
};

}  // namespace

const char* const CAboutDlg::kCaption = "About OlmiraPackageCheck";
const char* const CAboutDlg::kVersionText = "OlmiraPackageCheck Version 1.0";

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutBox%1").arg(cmd::IDD_ABOUTBOX));
  setWindowTitle(QLatin1String(kCaption));
  setModal(true);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  const DialogUnits units(fontMetrics());

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  const QRect iconRect = units.Rect(11, 17, 20, 20);
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  // At least 32 pixels each way, so the 32-pixel pixmap is never cropped.
  icon->setGeometry(iconRect.x(), iconRect.y(), std::max(iconRect.width(), 32), std::max(iconRect.height(), 32));

  auto* version = new QLabel(QLatin1String(kVersionText), this);
  version->setObjectName(QStringLiteral("version"));
  version->setTextFormat(Qt::PlainText);  // no mnemonic or markup processing
  const QRect versionRect = units.Rect(40, 10, 119, 8);
  version->setGeometry(versionRect.x(), versionRect.y(), std::max(versionRect.width(), version->sizeHint().width()),
                       std::max(versionRect.height(), version->sizeHint().height()));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  const QRect okRect = units.Rect(178, 7, 50, 14);
  // Kept at least 8 units right of the version label's right edge, which may already have grown to
  // fit its text.
  ok->setGeometry(std::max(okRect.x(), version->geometry().right() + units.X(8)), okRect.y(),
                  std::max(okRect.width(), ok->sizeHint().width()), std::max(okRect.height(), ok->sizeHint().height()));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  const int width = std::max(units.X(235), ok->geometry().right() + units.X(7));
  const int height = std::max(units.Y(55), icon->geometry().bottom() + units.Y(7));
  setFixedSize(width, height);
  ok->setFocus();
}

CAboutDlg::~CAboutDlg() = default;
