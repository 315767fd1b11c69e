// The mailbox windows themselves against a hostile mailbox: the list, read,
// write and upload windows (and the login) take their records apart as the
// program runs them (offscreen), with a user whose steps come from the input
// too: buttons clicked, keys, rows chosen, text typed, the window painted.
// Input: byte 0 picks the mode, byte 1 the number of user steps that follow,
// then the steps, then what the line brings. Every mode must end.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Settings.h"
#include "app/ui/DialogKit.h"
#include "app/ui/FileDialogs.h"
#include "connection/ui/MessageBox.h"
#include "fuzz/support/RecordLine.h"
#include "mailbox/MailboxLogin.h"
#include "mailbox/ModeEntries.h"
#include "mailbox/RecordLayer.h"
#include "mailbox/ui/MailboxForms.h"
#include "platform/Folders.h"

using namespace zc;

namespace {

// The user's steps, shared by every window that comes up.
struct Steps {
  const std::uint8_t* at = nullptr;
  std::size_t left = 0;
  bool Next(std::uint8_t& b) {
    if (!left) return false;
    b = *at++;
    --left;
    return true;
  }
} steps;

std::string folder;

template <class T>
T* Pick(QWidget* w, std::uint8_t b) {
  QList<T*> all;
  for (T* c : w->findChildren<T*>())
    if (c->isVisible() && c->isEnabled()) all.push_back(c);
  return all.isEmpty() ? nullptr : all[b % all.size()];
}

void Key(QWidget* to, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
}

// One step at the window that is up.
void Act(QDialog& d, std::uint8_t b) {
  const std::uint8_t what = b & 7, which = b >> 3;
  switch (what) {
    case 0:
    case 1:
      if (auto* button = Pick<QPushButton>(&d, which))
        if (!button->text().contains("Druck")) button->click();  // no printer here
      break;
    case 2:
      if (auto* list = Pick<QListWidget>(&d, 0)) list->setCurrentRow(which % (list->count() + 1) - 1);
      break;
    case 3:
      if (QWidget* f = d.focusWidget()) {
        static const int keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Down};
        Key(f, keys[which & 3], (which & 3) == 0 ? QString(" ") : QString());
      }
      break;
    case 4:
      if (auto* e = Pick<QLineEdit>(&d, which)) e->setText(QString(which % 7, QChar(u'\u00e4')) + "GAST");
      break;
    case 5:
      if (auto* e = Pick<QPlainTextEdit>(&d, which)) e->setPlainText(QString(which * 9, QChar('|')) + "\n\n x");
      break;
    case 6:
      d.resize(1 + which * 40, 1 + which * 30);
      break;
    default:
      (void)d.grab();  // paints every row and label
      break;
  }
}

int RunWindow(QDialog& d) {
  d.show();
  std::uint8_t b;
  while (d.isVisible() && steps.Next(b)) Act(d, b);
  if (d.isVisible()) d.reject();
  return d.result();
}

void Setup() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_mailboxwindows";
  static char* argv[] = {name, nullptr};
  // Left to the end of the process: a GUI application taken down among the
  // statics would go after the platform it needs.
  new QApplication(argc, argv);
  char tmpl[] = "/tmp/zc-fuzzwin-XXXXXX";
  folder = mkdtemp(tmpl);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  std::filesystem::create_directories(folder + "/down");
  std::ofstream(folder + "/up.txt") << "eine Datei\n";
  platform::SetSettingsFolderOverride(folder);
  termcfg::DownloadDirectory = folder + "/down";
  CreateMailboxForms(new QWidget);
  SetModalRunner(RunWindow);
  SetMessageBoxHandler([](const TMessageBoxRequest& r) {
    std::uint8_t b = 0;
    steps.Next(b);
    if (r.buttons == TMsgButtons::Ok) return TMsgResult::Ok;
    return (b & 1) ? TMsgResult::Yes : TMsgResult::No;
  });
  // The login dialog runs its own loop; its values come from the steps.
  ShowLoginDialogProc = [](TLoginValues& v, bool guest) {
    std::uint8_t b = 0;
    if (!steps.Next(b) || (b & 1)) return false;
    v.UserName = guest ? "GAST" : ((b & 2) ? "M\xc3\xbcller" : "");
    v.Password = (b & 4) ? "geheim" : "";
    v.GuestName = std::string(b, 'n');
    v.GuestPhone = "0123";
    return true;
  };
  SetFileDialogHandler([](const TFileDialogRequest&) {
    std::uint8_t b = 0;
    steps.Next(b);
    return (b & 1) ? folder + "/up.txt" : std::string();
  });
}

}  // namespace

// The application is left to the end of the process, so fontconfig's caches
// are never handed back (its FcFini comes with the application's end): not
// ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t n = std::min<std::size_t>(data[1] % 32, size - 2);
  steps.at = data + 2;
  steps.left = n;

  RecordLayerInit();
  fuzz::ShortMailboxTimes();
  MailboxTimes.SaveReplySilenceMs = 50;
  // The mailbox answers with what comes next; once the input is used up the
  // user gives up, so no window waits on a line that has nothing more.
  fuzz::RecordLine line(std::string(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n));
  UserAbortProc = [&line] { return AbortFlag || !line.More(); };

  switch (mode % 5) {
    case 0: ModeEntries.RunListMode(""); break;
    case 1: ModeEntries.RunReadMode("", -1); break;
    case 2: ModeEntries.RunWriteMode((mode & 8) ? "HANS (Hamburg)" : "", (mode & 16) ? "1" : "", mode >> 5, mode & 32); break;
    case 3: ModeEntries.RunUploadMode(""); break;
    default: MailboxLogin((mode & 8) ? "GAST" : "", ""); break;
  }
  // What the program's own event loop would do between two modes: the
  // windows' late deletions and paints.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  return 0;
}
