// The about box: name, version, copyright and build note read at each showing from the program's
// version entries, and the credit text kept scrambled.
#pragma once

#include <QDialog>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace shell {

// A block of version entries by name ("ProductName", "ProductVersion", "LegalCopyright",
// "SpecialBuild"), as the build made them.
struct VersionBlock {
  std::map<std::string, std::string> entries;
};

// The program's own block: the first three entries, and SpecialBuild when the build sets one.
const VersionBlock& ProgramVersionBlock();

// The version entries while the about box sets itself up; no block means every entry is missing.
class ProjectRCVersion {
 public:
  explicit ProjectRCVersion(const VersionBlock* block) : block_(block) {}

  std::optional<std::string> GetProductName() const { return Get("ProductName"); }
  std::optional<std::string> GetProductVersion() const { return Get("ProductVersion"); }
  std::optional<std::string> GetCopyright() const { return Get("LegalCopyright"); }
  std::optional<std::string> GetSpecialBuild() const { return Get("SpecialBuild"); }

 private:
  std::optional<std::string> Get(const std::string& name) const;
  const VersionBlock* block_;
};

// The credit text, unscrambled from the stored copy (which stays as it is).
std::string CreditText();

class OrvaneAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // `block` null: a program without version entries.
  OrvaneAboutDlg(QWidget* parent, const VersionBlock* block);

  QString VersionLine() const;
  QString CopyrightLine() const;
  QString SpecialBuildNote() const;
  QPushButton* PictureButton() const { return picture_; }

 private:
  void SetupWindow(const VersionBlock* block);

  QLabel* version_ = nullptr;    // 22001
  QLabel* copyright_ = nullptr;  // 22002
  QLabel* special_ = nullptr;    // 22003
  QPushButton* picture_ = nullptr;
};

}  // namespace shell
