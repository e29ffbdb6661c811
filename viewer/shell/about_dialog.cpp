/*
 * Builds the fixed-size modal About box and fills it from a table of version strings. The
 * constructor lays out labels and buttons in units of the dialog's font, then hands the block to
 * SetupWindow, which looks entries up through ProjectRCVersion and writes the finished lines into
 * the labels. ProgramVersionBlock gives such a table made from the version constants. A null block
 * or a missing entry leaves gaps in the text instead of failing. The line getters read the labels
 * back, so they return the text after it was cut.
 */
#include "viewer/shell/about_dialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <vector>

#include "viewer/shell/icons.h"
#include "viewer/shell/version.h"

namespace shell {
namespace {

// Each character after the first is stored lowered by its position, so the text is not readable in the
// program file.
constexpr std::array<unsigned char, 23> kScrambledCredit = {0x0a, 0x45, 0x6d, 0x6f, 0x1c, 0x5c, 0x66, 0x65,
                                                            0x18, 0x39, 0x5f, 0x5c, 0x29, 0x13, 0x46, 0x56,
                                                            0x48, 0x0f, 0x63, 0x60, 0x51, 0x5d, 0x5d};

constexpr int kTextLimit = 255;
constexpr int kVersionWordLimit = 128;

// The limit counts bytes of UTF-8, not characters: a text of 300 bytes keeps its first 255, a
// shorter one stays whole.
QString Limited(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min<size_t>(text.size(), kTextLimit)));
}

// Dialog units of the dialog's font: a quarter of the average character width across, an eighth of the
// character height down.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) : metrics_(font) {}
  QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
  // Adding half the divisor first rounds to the nearest pixel: at an average width of 7, 199 units
  // give (1393 + 2) / 4 = 348.
  int X(int u) const { return (u * metrics_.averageCharWidth() + 2) / 4; }
  int Y(int u) const { return (u * metrics_.height() + 4) / 8; }

 private:
  QFontMetrics metrics_;
};

}  // namespace

const VersionBlock& ProgramVersionBlock() {
  // Made on the first call and kept until the program ends, so a caller may hold on to its
  // address.
  static const VersionBlock block = [] {
    VersionBlock b;
    b.entries["ProductName"] = version::kProductName;
    b.entries["ProductVersion"] = version::kProductVersion;
    b.entries["LegalCopyright"] = version::kLegalCopyright;
    if (version::kSpecialBuild[0]) b.entries["SpecialBuild"] = version::kSpecialBuild;
    return b;
  }();
  return block;
}

// No block and no such entry both give nullopt, so one fallback covers the two.
std::optional<std::string> ProjectRCVersion::Get(const std::string& name) const {
  if (!block_) return std::nullopt;
  auto it = block_->entries.find(name);
  if (it == block_->entries.end()) return std::nullopt;
  return it->second;
}

std::string CreditText() {
  std::string text(kScrambledCredit.begin(), kScrambledCredit.end());
  // Index 0 is stored as it is, hence the start at 1. Inserting a character in the table shifts
  // the index of those after it, so they must be stored anew.
  for (size_t i = 1; i < text.size(); ++i) text[i] = static_cast<char>(text[i] + static_cast<char>(i));
  return text;
}

OrvaneAboutDlg::OrvaneAboutDlg(QWidget* parent, const VersionBlock* block) : QDialog(parent) {
  setWindowTitle("About Lumora");
  setModal(true);
  const DialogUnits du(font());
  setFixedSize(du.X(199), du.Y(98));

  auto* shade = new QFrame(this);
  shade->setFrameShape(QFrame::Panel);
  shade->setFrameShadow(QFrame::Sunken);
  shade->setGeometry(du.Rect(48, 6, 144, 51));

  // The program's picture; pressing it does nothing.
  picture_ = new QPushButton(this);
  picture_->setObjectName("450");
  picture_->setIcon(FrameIcon());
  picture_->setIconSize(QSize(du.X(39) - 8, du.Y(42) - 8));
  picture_->setGeometry(du.Rect(6, 9, 39, 42));
  // Push buttons in a dialog are auto-default, so with the focus here Enter would press the
  // picture instead of OK.
  picture_->setAutoDefault(false);

  auto* title = new QLabel("DVI Application", this);
  title->setGeometry(du.Rect(51, 9, 138, 9));
  version_ = new QLabel("Version", this);
  version_->setObjectName("22001");
  version_->setGeometry(du.Rect(51, 18, 138, 9));
  copyright_ = new QLabel(this);
  copyright_->setObjectName("22002");
  copyright_->setGeometry(du.Rect(51, 27, 138, 27));
  copyright_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  copyright_->setWordWrap(true);
  special_ = new QLabel(this);
  special_->setObjectName("22003");
  special_->setGeometry(du.Rect(131, 87, 66, 8));
  special_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setGeometry(du.Rect(81, 66, 37, 25));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Comes last because it reads the text of version_ and writes to labels that must already exist.
  SetupWindow(block);
}

// Meant to run once per dialog: it takes the word from version_ and then overwrites that label, so
// a second call would use the finished line as the word.
void OrvaneAboutDlg::SetupWindow(const VersionBlock* block) {
  const ProjectRCVersion version(block);
  const std::string name = version.GetProductName().value_or("");
  const std::string number = version.GetProductVersion().value_or("");
  const std::string copyright = version.GetCopyright().value_or("");

  // "%s %s %s": the product name, the control's own word and the version.
  const std::string word = version_->text().left(kVersionWordLimit).toStdString();
  // The 3 covers two spaces and the closing null: texts of 6, 7 and 3 bytes need 19.
  std::vector<char> line(name.size() + word.size() + number.size() + 3);
  std::snprintf(line.data(), line.size(), "%s %s %s", name.c_str(), word.c_str(), number.c_str());
  version_->setText(Limited(line.data()));

  copyright_->setText(Limited(copyright + " FREE WARE" + CreditText()));

  if (auto special = version.GetSpecialBuild()) special_->setText(Limited(*special));
}

QString OrvaneAboutDlg::VersionLine() const { return version_->text(); }
QString OrvaneAboutDlg::CopyrightLine() const { return copyright_->text(); }
QString OrvaneAboutDlg::SpecialBuildNote() const { return special_->text(); }

}  // namespace shell
