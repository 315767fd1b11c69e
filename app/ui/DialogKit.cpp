/*
 * Common building blocks for the dialogs: a base class with the button row, a radio group
 * addressed by index, number fields and the list of starting folders. A derived dialog lays out
 * its controls and calls AddButtons last, which puts the row below them. A click on OK then runs
 * OkClick, which calls the virtual Store and closes the dialog only if that returns true. RunModal
 * lets a function kept in gRunner take the place of exec.
 */
#include "app/ui/DialogKit.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "app/ui/HelpWindow.h"
#include "app/SessionTexts.h"
#include "connection/ui/MessageBox.h"

namespace zc {

namespace {
std::function<int(QDialog&)> gRunner;
}

TOptionsDialog::TOptionsDialog(QWidget* parent, const char* caption, int helpContext)
    : QDialog(parent), helpContext_(helpContext) {
  setWindowTitle(QString::fromUtf8(caption));
  if (helpContext >= 0) setProperty(kHelpContextProperty, helpContext);
}

// Delegates without a context, so helpContext_ stays -1 and AddButtons creates no "Hilfe" button
// for such a dialog.
TOptionsDialog::TOptionsDialog(QWidget* parent, const char* caption, const char* helpPage)
    : TOptionsDialog(parent, caption) {
  setProperty(kHelpPageProperty, QString::fromUtf8(helpPage));
}

// CancelBtn and HelpBtn stay null when their button is left out, so code using them has to allow
// for that.
void TOptionsDialog::AddButtons(QBoxLayout* layout, bool noCancel) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  OkBtn = new QPushButton("OK", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  row->addWidget(OkBtn);
  connect(OkBtn, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { OkClick(); }); });
  if (!noCancel) {
    CancelBtn = new QPushButton("Abbrechen", this);
    CancelBtn->setObjectName("CancelBtn");
    row->addWidget(CancelBtn);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  }
  if (helpContext_ >= 0) {
    HelpBtn = new QPushButton("Hilfe", this);
    HelpBtn->setObjectName("HelpBtn");
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
    // focus. Switched off, Enter stays with the default button.
    HelpBtn->setAutoDefault(false);
    row->addWidget(HelpBtn);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelpContext(this, helpContext_); });
  }
  layout->addLayout(row);
}

void TOptionsDialog::OkClick() {
  if (Store()) accept();
}

TRadioGroup::TRadioGroup(QWidget* parent, const char* name, const char* caption,
                         const std::vector<const char*>& items, int columns)
    : QGroupBox(QString::fromUtf8(caption), parent), group_(new QButtonGroup(this)) {
  setObjectName(name);
  auto* grid = new QGridLayout(this);
  // Rounds up, and the buttons fill the grid column by column. Five items in two columns give (5 +
  // 2 - 1) / 2 = 3 rows, so item 3 lands in row 0 of column 1. columns must be at least 1.
  const int rows = static_cast<int>((items.size() + columns - 1) / columns);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    auto* b = new QRadioButton(QString::fromUtf8(items[static_cast<std::size_t>(i)]), this);
    // The id is the item's position, which is why checkedId serves directly as ItemIndex,
    // including -1 when nothing is checked.
    group_->addButton(b, i);
    grid->addWidget(b, i % rows, i / rows);
  }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

// An index outside 0..Count()-1, not just -1, clears the choice.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    group_->button(index)->setChecked(true);
    return;
  }
  // None chosen: an exclusive group only lets go of its button this way.
  group_->setExclusive(false);
  for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
  group_->setExclusive(true);
}

// The cast holds because the constructor adds nothing but radio buttons to the group. An index
// without a button gives null.
QRadioButton* TRadioGroup::Button(int index) const { return static_cast<QRadioButton*>(group_->button(index)); }

int TRadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

int RunModal(QDialog& dialog) { return gRunner ? gRunner(dialog) : dialog.exec(); }

void SetModalRunner(std::function<int(QDialog&)> runner) { gRunner = std::move(runner); }

bool AskYesNo(QWidget* parent, const std::string& text) {
  return ShowMessageBox(parent, text, kApplicationTitle, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgResult::Yes;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength, const QString& value) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(maxLength);
  e->setText(value);
  return e;
}

QLineEdit* NewNumberEdit(QWidget* parent, const char* name, int maxLength, long value) {
  return NewEdit(parent, name, maxLength, QString::number(value));
}

// The whole text has to be consumed: "12x" stops at the x and gives none, as does a number too
// large for long. A minus sign is accepted, so callers that need a lower bound check it
// themselves, as CheckRange does.
std::optional<long> EditNumber(const QLineEdit* edit) {
  const std::string text = edit->text().trimmed().toStdString();
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// With max 255, the inputs "256", "-1" and an empty field are all refused. The text is left
// selected so that typing replaces it.
bool CheckRange(QWidget* parent, QLineEdit* edit, long max) {
  const auto n = EditNumber(edit);
  if (n && *n >= 0 && *n <= max) return true;
  ShowMessageBox(parent, "You must enter a numeric value between 0 and " + std::to_string(max) + ".",
                 kApplicationTitle, TMsgIcon::Error, TMsgButtons::Ok);
  edit->setFocus();
  edit->selectAll();
  return false;
}

// Home and the root come first and are present even if the mount list cannot be read, since the
// loop then does not run.
std::vector<std::string> FilePlaces() {
  std::vector<std::string> places = {QDir::homePath().toStdString(), "/"};
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point;
    fields >> device >> point;
    // Keeps mounts backed by a device node, which drops entries such as proc or tmpfs. The root is
    // already in the list, and mount points starting with /boot are left out.
    if (device.rfind("/dev/", 0) != 0 || point == "/" || point.rfind("/boot", 0) == 0) continue;
    // The file holds blanks in mount points as \040.
    for (std::size_t at; (at = point.find("\\040")) != std::string::npos;) point.replace(at, 4, " ");
    // Compared after the blanks are restored, so a folder mounted twice, or a home folder that is
    // itself a mount point, is listed once.
    if (std::find(places.begin(), places.end(), point) == places.end()) places.push_back(point);
  }
  return places;
}

}  // namespace zc
