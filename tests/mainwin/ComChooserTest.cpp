// The chooser shown when the configured port does not open: it names the
// one cause the open met, and for a refused permission what to do.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/ui/ComSelectForm.h"
#include "connection/port/SerialDevices.h"
#include "tests/support/Files.h"

namespace zc {
namespace {

bool Shows(const TComSelectForm& form, const std::string& part) {
  for (const QLabel* l : form.findChildren<QLabel*>())
    if (!l->isHidden() && l->text().toStdString().find(part) != std::string::npos) return true;
  return false;
}

TEST(ComChooser, NamesTheOneCauseItMet) {
  struct Case {
    const char* what;
    TPortAccess access;
    const char* cause;
    const char* never;
  } cases[] = {
      {"permission", TPortAccess::Denied, "Keine Berechtigung für COM1", "existiert nicht"},
      {"in use", TPortAccess::Busy, "von einem anderen Programm benutzt", "existiert nicht"},
      {"absent", TPortAccess::Absent, "ist nicht vorhanden", "Berechtigung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComSelectForm form(PortAccessText(1, "/dev/ttyS0", c.access), nullptr, {});
    EXPECT_TRUE(Shows(form, c.cause));
    EXPECT_FALSE(Shows(form, c.never));
    EXPECT_TRUE(Shows(form, "lässt sich nicht öffnen"));
  }
  // Without a cause the chooser keeps its own words.
  TComSelectForm plain("", nullptr, {});
  EXPECT_TRUE(Shows(plain, "Die eingestellte serielle Schnittstelle existiert nicht!"));
  EXPECT_TRUE(plain.ReasonLabel->isHidden());
}

// A listed port the user may not open gets its advice too, once.
TEST(ComChooser, APortTheUserMayNotOpenSaysWhatToDo) {
  const TComEntry denied{1, "/dev/ttyS0", "", TPortAccess::Denied, false};
  const std::string advice = PortAccessText(1, "/dev/ttyS0", TPortAccess::Denied);
  TComSelectForm absent(PortAccessText(2, "/dev/ttyS1", TPortAccess::Absent), nullptr, {denied});
  EXPECT_TRUE(Shows(absent, "ist nicht vorhanden"));
  EXPECT_TRUE(Shows(absent, advice));
  EXPECT_FALSE(absent.ComBtn[0].Button->isEnabled());

  TComSelectForm same(advice, nullptr, {denied});
  int shown = 0;
  for (const QLabel* l : same.findChildren<QLabel*>())
    if (!l->isHidden() && l->text().toStdString() == advice) ++shown;
  EXPECT_EQ(1, shown);
}

// The advice names the group that may open the device; where its mode
// lets no group in, the serial ports' usual one.
TEST(ComChooser, APermissionRefusalSaysWhichGroupToJoinAndToLogInAgain) {
  const group* audio = ::getgrnam("audio");
  ASSERT_NE(audio, nullptr);
  test::TempDir dir("zc-chooser");
  struct Case {
    const char* name;
    mode_t mode;
    gid_t gid;
    const char* group;
  } cases[] = {
      {"group-rw", 0660, audio->gr_gid, "audio"},
      {"owner-only", 0600, audio->gr_gid, "dialout"},
      {"root-group", 0660, 0, "dialout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    test::WriteFile(path, "");
    ASSERT_EQ(0, ::chown(path.c_str(), 0, c.gid));
    ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
    const std::string why = PortAccessText(2, path, TPortAccess::Denied);
    EXPECT_NE(why.find("Gruppe \"" + std::string(c.group) + "\""), std::string::npos) << why;
    EXPECT_NE(why.find("usermod -aG " + std::string(c.group) + " $USER"), std::string::npos) << why;
    EXPECT_NE(why.find("neu anmelden"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace zc
