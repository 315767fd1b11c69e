// zc-quitprobe FOLDER: ZubTerm with its settings in FOLDER (program files in
// FOLDER/prog), offscreen. It prints "up" when its window is shown. Once a transfer is under way and has brought
// bytes, it chooses "Beenden" as a user would and prints "Beenden"; every
// message box is answered No and printed. Its exit code is the program's.
#include <QTimer>

#include <cstdio>
#include <string>

#include "app/ui/MainForm.h"
#include "zubterm/Program.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "transfer/ZcProtocol.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zc-quitprobe FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  zc::platform::SetSettingsFolderOverride(folder);
  zc::platform::SetProgramFolderOverride(folder + "/prog");
  zc::SetMessageBoxHandler([](const zc::TMessageBoxRequest& r) {
    std::printf("box: %s\n", r.text.c_str());
    std::fflush(stdout);
    return zc::TMsgResult::No;
  });
  return zc::RunProgram(1, argv, [](zc::TMainForm& form) {
    std::printf("up\n");
    std::fflush(stdout);
    auto* watch = new QTimer(&form);
    QObject::connect(watch, &QTimer::timeout, &form, [&form, watch] {
      if (!form.Protocol->Running() || form.Protocol->BytesTransferred() == 0) return;
      watch->stop();
      std::printf("Beenden\n");
      std::fflush(stdout);
      form.ExitItem->trigger();
    });
    watch->start(20);
  });
}
