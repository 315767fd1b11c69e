// zc-chaosprobe FOLDER SEED [mailbox]: ZubTerm with its settings in FOLDER
// (program files in FOLDER/prog), offscreen, with a restless user: seeded, it
// clicks the buttons of whatever dialog is up, types into its edits, starts
// and cancels transfers, dials, hangs up, types into the terminal and resizes
// the window. Message boxes and file dialogs are answered by the same hand.
// With "mailbox" the user calls the phone book's first entry (at the start and
// at each dial), keeps to the mailbox and types its menu keys.
// It prints "up" when its window is shown. On standard input, "ping" is
// answered "pong" (from the GUI thread: the window still answers) and
// "quit" makes the user leave: every dialog is closed and "Beenden" chosen
// until the program ends. Its exit code is the program's.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/ui/ComSelectForm.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/MainForm.h"
#include "zubterm/Program.h"
#include "connection/records/ui/PhoneNumberSelector.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "tests/support/WhenShown.h"
#include "transfer/ProtocolCodes.h"

namespace {

std::mt19937_64 rng;
bool quitting = false;
// As zc-hostile's: every third seed keeps to the mailbox, and so does the user.
bool mailOnly = false;
// Calling a mailbox: the dial is the user's own, not a random hand's.
bool mailbox = false;
bool calling = false;
// Keys typed before a call would go to the modem, and right after it to the
// mailbox's prompt ahead of the login: the user waits for the login first.
QElapsedTimer sinceCall;

unsigned Below(unsigned n) { return n ? static_cast<unsigned>(rng() % n) : 0; }
bool Chance(unsigned percent) { return Below(100) < percent; }

void Say(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

QString RandomText() {
  static const char* bits[] = {"DEMO", "1234", "", "\xc3\xa4\xc3\xb6\xc3\xbc", "../x", "%USER%", "a,b", "\x1b"};
  QString s = QString::fromUtf8(bits[Below(8)]);
  if (Chance(20)) s += QString(static_cast<int>(Below(400)), QChar('x'));
  return s;
}

template <class T>
T* RandomChild(QWidget* w) {
  QList<T*> all;
  for (T* c : w->findChildren<T*>())
    if (c->isVisible() && c->isEnabled()) all.push_back(c);
  return all.isEmpty() ? nullptr : all[static_cast<int>(Below(static_cast<unsigned>(all.size())))];
}

void Key(QWidget* to, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

// One step of the user at a dialog that is up.
std::string Name(QWidget* w) { return w->metaObject()->className(); }

void Click(QWidget* window) {
  if (auto* b = RandomChild<QPushButton>(window)) {
    // Printing would reach for a printer.
    if (b->text().contains("Druck")) return;
    Say("at " + Name(window) + ": " + b->text().toStdString());
    b->click();
  }
}

void AtDialog(QWidget* dialog) {
  if (quitting || Chance(15)) {
    Say("close " + Name(dialog));
    dialog->close();
    return;
  }
  const unsigned r = Below(100);
  if (r < 45) {
    Click(dialog);
  } else if (r < 70) {
    if (auto* e = RandomChild<QLineEdit>(dialog)) e->setText(RandomText());
    else if (auto* p = RandomChild<QPlainTextEdit>(dialog)) p->setPlainText(RandomText());
  } else if (r < 85) {
    if (QWidget* f = QApplication::focusWidget()) Key(f, Chance(50) ? Qt::Key_Return : Qt::Key_Escape);
  }
}

// Now and then a button of a window beside the main one (a transfer's
// status, the progress): its abort, mostly.
bool AtSideWindow(QWidget* main) {
  if (!Chance(10)) return false;
  QList<QWidget*> side;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != main && w->isVisible() && !qobject_cast<QMenu*>(w)) side.push_back(w);
  if (side.isEmpty()) return false;
  Click(side[static_cast<int>(Below(static_cast<unsigned>(side.size())))]);
  return true;
}

// The phone book's first entry, chosen as a user would.
void CallMailbox(zc::TMainForm& form) {
  Say("call");
  calling = true;
  zc::test::WhenShown<zc::TGetNumberForm>([](zc::TGetNumberForm* f) {
    zc::test::WhenShown<zc::TNumberSelectForm>([](zc::TNumberSelectForm* s) {
      s->ListGrid->selectRow(0);
      s->OkBtn->click();
    });
    f->SelectBtnClick();
    f->OkBtn->click();
  });
  zc::RunGuarded(&form, [&] { form.DialItem->trigger(); });
  calling = false;
  sinceCall.start();
  Say("called");
}

// A mailbox menu key, now and then something else. After a key that starts
// a mode the user waits for its window a second: what is typed ahead goes to
// a mailbox already reading records, which no program can keep apart.
QElapsedTimer sinceModeKey;
bool WaitingForAMode() { return sinceModeKey.isValid() && sinceModeKey.elapsed() < 1000; }
QString MenuKeys() {
  if (!sinceCall.isValid() || sinceCall.elapsed() < 5000 || WaitingForAMode()) return {};
  if (Chance(20)) {
    static const char* other[] = {"1234", "\xc3\xa4\xc3\xb6\xc3\xbc", "\x1b", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    return QString::fromUtf8(other[Below(4)]);
  }
  static const char keys[] = "LRWUMCBDG\r";
  const char k = keys[Below(sizeof keys - 1)];
  if (std::strchr("LRWUM", k)) sinceModeKey.start();
  return QString(QChar(k));
}

// One step of the user at the main window, nothing else being up.
void AtMainWindow(zc::TMainForm& form) {
  const unsigned r = Below(1000);
  static const std::uint16_t kProtocols[] = {zc::ptXmodem,  zc::ptXmodemCRC, zc::ptXmodem1K, zc::ptXmodem1KG,
                                             zc::ptYmodem,  zc::ptYmodemG,   zc::ptZmodem,   zc::ptKermit,
                                             zc::ptAscii};
  if (mailOnly && r < 60) return;
  if (r < 40) {
    Say("download");
    zc::RunGuarded(&form, [&] { form.DoDownload(kProtocols[Below(9)]); });
  } else if (r < 60) {
    Say("upload");
    zc::RunGuarded(&form, [&] { form.DoUpload(kProtocols[Below(9)]); });
  } else if (r < 80) {
    if (mailbox && !Chance(10)) return;  // calling is what takes time
    Say("hangup");
    zc::RunGuarded(&form, [&] { form.HangupItemClick(); });
  } else if (r < 100) {
    if (mailbox) return CallMailbox(form);
    Say("dial");
    form.DialItem->trigger();
  } else if (r < 130) {
    static const QSize sizes[] = {{1, 1}, {80, 40}, {4000, 3000}, {640, 480}, {300, 2000}, {2000, 120}};
    form.resize(sizes[Below(6)]);
  } else if (r < 150) {
    form.Bildschirmlschen1Click();
  } else if (r < 300) {
    QString keys = mailbox ? MenuKeys() : RandomText();
    for (QChar c : keys) Key(form.MainTerminal, c.unicode(), QString(c));
    if (Chance(30) && !(mailbox && WaitingForAMode())) Key(form.MainTerminal, Chance(50) ? Qt::Key_Up : Qt::Key_F1);
  }
}

// The user reads a box or looks for a file for a while before answering:
// the line goes on meanwhile, as under a real modal box.
int reading = 0;
void Reading() {
  if (quitting || !Chance(50)) return;
  ++reading;
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(Below(1500)), &loop, &QEventLoop::quit);
  loop.exec();
  --reading;
}

void Step(zc::TMainForm& form) {
  if (reading && !quitting) return;  // the box has the user's attention
  if (calling && !quitting) return;  // the number is being chosen, the dialler runs
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    AtDialog(modal);
    return;
  }
  if (quitting) {
    form.ExitItem->trigger();
    return;
  }
  if (!AtSideWindow(&form)) AtMainWindow(form);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zc-chaosprobe FOLDER SEED [mailbox]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const unsigned long long seed = std::strtoull(argv[2], nullptr, 10);
  rng.seed(seed * 7919 + 17);
  mailbox = argc > 3 && std::string(argv[3]) == "mailbox";
  mailOnly = mailbox || seed % 3 == 1;
  zc::platform::SetSettingsFolderOverride(folder);
  zc::platform::SetProgramFolderOverride(folder + "/prog");
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    Say("box: " + r.text);
    Reading();
    if (quitting) return r.buttons == zc::TMsgButtons::Ok ? zc::TMsgResult::Ok : zc::TMsgResult::Yes;
    switch (r.buttons) {
      case zc::TMsgButtons::Ok: return zc::TMsgResult::Ok;
      default: return Chance(50) ? zc::TMsgResult::Yes : zc::TMsgResult::No;
    }
  });
  zc::SetBeepHandler([] {});
  zc::TComSelectForm::SetChooserHandler([] { return std::string(); });
  zc::SetFileDialogHandler([folder](const zc::TFileDialogRequest& r) -> std::string {
    Reading();
    if (quitting || Chance(25)) return {};
    switch (r.kind) {
      case zc::TFileDialogKind::Open: return folder + "/up/one.txt";
      case zc::TFileDialogKind::OpenMany: return folder + "/up/one.txt\n" + folder + "/up/two.bin";
      case zc::TFileDialogKind::Save: return folder + "/down/saved.txt";
      default: return folder + "/down";
    }
  });
  return zc::RunProgram(1, argv, [](zc::TMainForm& form) {
    Say("up");
    auto* in = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &form);
    QObject::connect(in, &QSocketNotifier::activated, &form, [in] {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      const std::string s = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("quit");
      if (n <= 0) in->setEnabled(false);
      if (s.find("ping") != std::string::npos) Say("pong");
      if (s.find("quit") != std::string::npos) quitting = true;
    });
    // A single-shot timer re-armed with a seeded pause: the user's pace.
    auto* user = new QTimer(&form);
    user->setSingleShot(true);
    QObject::connect(user, &QTimer::timeout, &form, [&form, user] {
      // Armed first: a step may open a dialog whose loop the next steps run in.
      user->start(quitting ? 50 : static_cast<int>(20 + Below(400)));
      Step(form);
    });
    user->start(100);
    // Once the modem has taken its init, if the user let it have one.
    if (mailbox) QTimer::singleShot(3000, &form, [&form] { CallMailbox(form); });
  });
}
