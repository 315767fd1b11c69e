// The installer's windows on the offscreen platform: the gradient's bands,
// the port chooser, the wizard's pages and buttons, and whole installations
// from the built medium in a user of their own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <QRawFont>

#include <set>

#include "app/Settings.h"
#include "connection/ui/MessageBox.h"
#include "setup/SetupInf.h"
#include "setup/ZipDirectory.h"
#include "terminal/Cp437.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "setup/MenuEntries.h"
#include "setup/ui/GradientFill.h"
#include "setup/ui/InstForm.h"
#include "setup/ui/SetupForm.h"
#include "setup/ui/SmallForms.h"
#include "setup/ui/ZcPortCombo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Wait.h"

namespace zc::setup {
namespace {

namespace fs = std::filesystem;

// ---- the gradient ------------------------------------------------------------

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Each case paints one image and reads the first and last pixel of every band, so a band edge that
// is off by one pixel fails. The expected colours are computed here with the same MulDiv rounding
// that is checked on its own at the end.
TEST(SetupGradient, BandsRunFromBeginToEnd) {
  struct Case {
    const char* what;
    int colors;
    TFillDirection direction;
    int width, height;
    // In each case bandSize times the larger of colors and 1 gives the image's length along the
    // fill: 16 * 10 = 160, 64 * 16 = 1024, 1 * 100 = 100. A new case must keep to this, or the
    // loop reads pixels outside the image or leaves some unchecked.
    int bandSize;  // pixels per band along the fill
  } cases[] = {
      {"16 bands", 16, fdTopToBottom, 50, 160, 10},
      {"64 on 1024", 64, fdTopToBottom, 8, 1024, 16},
      {"one colour", 1, fdTopToBottom, 20, 100, 100},
      {"no colours paint as one", 0, fdTopToBottom, 20, 100, 100},
      {"reversed", 16, fdBottomToTop, 50, 160, 10},
      {"left to right", 16, fdLeftToRight, 160, 20, 10},
      {"right to left", 16, fdRightToLeft, 160, 20, 10},
  };
  // Neither end has any green, so the expected colours can hold green at 0 and no band can be
  // mistaken for the green the image is filled with.
  const QColor begin(255, 0, 0), end(0, 0, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TGradientFill g;
    g.SetBeginColor(begin);
    g.SetEndColor(end);
    g.SetNumberOfColors(static_cast<std::uint8_t>(c.colors));
    g.SetFillDirection(c.direction);
    QImage image(c.width, c.height, QImage::Format_RGB32);
    image.fill(Qt::green);  // anything left unpainted shows
    g.Render(image);
    // A reversed direction is expected to look like the forward fill with its two end colours
    // swapped; the bands are still counted from the top or the left.
    const bool reversed = c.direction == fdBottomToTop || c.direction == fdRightToLeft;
    const bool vertical = c.direction == fdTopToBottom || c.direction == fdBottomToTop;
    const QColor first = reversed ? end : begin, last = reversed ? begin : end;
    // Zero colours must paint like one, so the band count used for the expectation is at least 1.
    const int n = std::max(c.colors, 1);
    const int length = vertical ? c.height : c.width;
    for (int k = 0; k < n; ++k) {
      // Every pixel of band k has the band's colour.
      const int from = k * c.bandSize, to = from + c.bandSize - 1;
      // The last band must reach the end colour exactly, hence the divisor n - 1. With 16 bands,
      // band 1 has red 255 + MulDiv(1, -255, 15) = 238 and blue 17, and band 15 has red 0 and blue
      // 255. A single band would divide by zero, so it takes the first colour.
      const QColor want = n < 2 ? first
                                : QColor(first.red() + MulDiv(k, last.red() - first.red(), n - 1), 0,
                                         first.blue() + MulDiv(k, last.blue() - first.blue(), n - 1));
      for (int p : {from, to}) {
        const QColor got = vertical ? At(image, c.width / 2, p) : At(image, p, c.height / 2);
        ASSERT_EQ(want, got) << "band " << k << " pixel " << p;
      }
    }
    EXPECT_EQ(first, vertical ? At(image, 0, 0) : At(image, 0, 0));
    EXPECT_EQ(n < 2 ? first : last, vertical ? At(image, 0, length - 1) : At(image, length - 1, 0));
  }
  // A zero divisor gives -1 instead of a crash.
  EXPECT_EQ(-1, MulDiv(1, 2, 0));
  EXPECT_EQ(3, MulDiv(3, 5, 6));    // 2.5 rounds up
  EXPECT_EQ(-3, MulDiv(-3, 5, 6));  // and away from zero
  // 14 / 6 is 2.33 and goes down to 2, so the rounding is to the nearest and not simply upwards.
  EXPECT_EQ(2, MulDiv(7, 2, 6));
  EXPECT_EQ(64, ColoursForDepth(24));
  EXPECT_EQ(16, ColoursForDepth(8));
  EXPECT_EQ(1, ColoursForDepth(4));
}

// ---- a user of their own -----------------------------------------------------

class SetupUser : public testing::Test {
 protected:
  // Points the home and XDG folders into the test's own temporary folder before any form exists,
  // so that settings, fonts and menu entries land there and not with the user who runs the tests.
  void SetUp() override {
    root_ = dir_.path();
    home_ = root_ + "/home";
    fs::create_directories(home_);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
    // This path ends in a slash and file names are appended to it directly; root_, home_ and
    // medium_ have none and need "/" in between.
    settings_ = home_ + "/.config/zubterm/";
    fs::create_directories(settings_);
    // canonical throws when the folder does not exist, so without a built medium every test of
    // this fixture fails here in its set-up.
    medium_ = fs::canonical(test::BinDir() + "/../medium").string();
    platform::SetProgramFolderOverride(medium_);
    // Takes the place of the real boxes, which would wait for a click. Each text is recorded; a
    // yes/no question gets Yes unless answers_ holds false for exactly that text, and other boxes
    // get Ok. A misspelt key in answers_ therefore silently means Yes.
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      if (r.buttons == TMsgButtons::YesNo) {
        auto it = answers_.find(r.text);
        return it == answers_.end() || it->second ? TMsgResult::Yes : TMsgResult::No;
      }
      return TMsgResult::Ok;
    });
    // chosen_ is read at the moment of the call, so a test can change it between two clicks on the
    // folder button.
    SetChooseDirectoryHandler([this](const std::string&) { return std::optional<std::string>(chosen_); });
  }
  // Both handlers capture this, so they have to be taken out before the fixture is destroyed.
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    SetChooseDirectoryHandler(nullptr);
    platform::SetProgramFolderOverride("");
  }

  // A copy of the medium whose SETUP.INF the test may change.
  void OwnMedium(const std::function<void(platform::IniDocument&)>& change) {
    // Call it before Start(), since FormCreate() reads SETUP.INF, and at most once in a test:
    // copy_file fails when its target already exists. From here on medium_ names the copy, and the
    // built medium stays as it was.
    const std::string own = root_ + "/medium";
    fs::create_directories(own + "/lib");
    fs::copy_file(medium_ + "/ZUBTERM.ZIP", own + "/ZUBTERM.ZIP");
    fs::copy_file(medium_ + "/lib/libzctapi.so", own + "/lib/libzctapi.so");
    auto doc = platform::IniDocument::Parse(test::ReadFile(medium_ + "/SETUP.INF"));
    change(doc);
    test::WriteFile(own + "/SETUP.INF", doc.Serialize());
    medium_ = own;
    platform::SetProgramFolderOverride(own);
  }

  // An absent key and an empty value both come back as "". A test that must tell them apart parses
  // the file and asks Get() instead.
  std::string Ini(const std::string& section, const std::string& key) const {
    return platform::GetPrivateProfileString(section, key, "", settings_ + "ZUBTERM.INI");
  }
  // Compares the whole text, not a part of it, against the boxes recorded since boxes_ was last
  // cleared.
  bool Boxed(const std::string& text) const { return std::find(boxes_.begin(), boxes_.end(), text) != boxes_.end(); }

  // Also serves for a second run within one test, with new forms over the settings the first run
  // left on disk. A failed ASSERT returns from this method alone; the test body carries on.
  void Start() {
    setupForm_ = std::make_unique<TSetupForm>();
    form_ = std::make_unique<TInstForm>(setupForm_.get());
    ASSERT_TRUE(form_->FormCreate());
    form_->show();
  }
  // click() does nothing on a disabled button, so a step that is not allowed shows up as an
  // unchanged Page() and not as an error here.
  void Forward() { form_->btnFwd->click(); }
  int Page() const { return form_->VisiblePage(); }

  // Declared first and so destroyed last: the forms are gone before the folder object is.
  test::TempDir dir_{"zc-setup-user"};
  std::string root_, home_, settings_, medium_;
  std::string chosen_;
  std::vector<std::string> boxes_;
  // Keyed by the exact question. An entry stays in force until the test changes it, across several
  // forms too.
  std::map<std::string, bool> answers_;
  std::unique_ptr<TSetupForm> setupForm_;
  std::unique_ptr<TInstForm> form_;
};

// ---- the medium ----------------------------------------------------------------

TEST_F(SetupUser, TheBuiltMediumInstallsThisVersionWithItsFont) {
  for (const char* f : {"setup", "SETUP.INF", "ZUBTERM.ZIP", "lib/libzctapi.so"})
    EXPECT_TRUE(fs::is_regular_file(medium_ + "/" + f)) << f;
  const auto inf = TSetupInf::Load(medium_ + "/SETUP.INF");
  ASSERT_TRUE(inf);
  EXPECT_EQ(termcfg::SettingsVersion, inf->Main("/d/").version);
  // The argument is the front part of a section name: "Full-" leads to the lines of "Full-Unpack",
  // and the version followed by a dash to those for an update from that version. The medium has to
  // carry lines for its own version, or installing it again over itself would have nothing to
  // unpack.
  EXPECT_FALSE(inf->UnpackLines(std::string(termcfg::SettingsVersion) + "-").empty());
  for (const std::string& line : inf->UnpackLines("Full-")) EXPECT_EQ("", ParseUnpackLine(line).error) << line;
  const TZipDirectory zip = ReadZipDirectoryFile(medium_ + "/ZUBTERM.ZIP");
  ASSERT_TRUE(zip.ok) << zip.error;
  // Collected into a set because the order of the entries in the archive does not matter.
  std::set<std::string> names;
  for (const auto& e : zip.entries) names.insert(e.name);
  for (const char* f : {"zubterm", "lib/libzctapi.so", "ZUBANSI.ttf", "ZUBANSI-LICENCE.txt", "help/inhalt.html",
                      "ZUBTERM.DB"})
    EXPECT_TRUE(names.count(f)) << f;

  // The font, as the archive carries it, is fixed-pitch and has every CP437 character.
  const std::string unpacked = root_ + "/font";
  fs::create_directories(unpacked);
  ASSERT_EQ(0, test::ChildProcess({"unzip", "-q", "-o", medium_ + "/ZUBTERM.ZIP", "ZUBANSI.ttf", "-d", unpacked}).Wait());
  // Loaded straight from the unpacked file, so a font of the same name installed on the machine
  // cannot stand in for it.
  QRawFont font(QString::fromStdString(unpacked + "/ZUBANSI.ttf"), 13);
  ASSERT_TRUE(font.isValid());
  EXPECT_EQ("ZUBANSI", font.familyName().toStdString());
  std::vector<int> missing;
  for (int b = 0; b < 256; ++b) {
    const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    // Code points below 0x20 are control characters that need no glyph; everything else a byte
    // maps to must be in the font. The bytes are gathered first so that one message can tell how
    // many are absent.
    if (u >= 0x20 && !font.supportsCharacter(static_cast<uint>(u))) missing.push_back(b);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << (missing.empty() ? 0 : missing[0]);
  // value(0) yields a zero point when there is no glyph, where indexing would run past the end.
  // The narrow i, the wide W and the full block must all advance equally, or columns and box
  // drawings would not line up.
  const auto advance = [&](char32_t c) {
    const auto glyphs = font.glyphIndexesForString(QString::fromUcs4(&c, 1));
    return font.advancesForGlyphIndexes(glyphs).value(0).x();
  };
  EXPECT_EQ(advance(U'i'), advance(U'W'));
  EXPECT_EQ(advance(U'i'), advance(U'\u2588'));
}

// root_ holds no SETUP.INF. The forms are built by hand because Start() asserts that FormCreate()
// succeeds, and here it must return false after its message.
TEST_F(SetupUser, WithoutSetupInfTheProgramEnds) {
  platform::SetProgramFolderOverride(root_);
  TSetupForm setupForm;
  TInstForm form(&setupForm);
  EXPECT_FALSE(form.FormCreate());
  EXPECT_TRUE(Boxed("SETUP.INF-Datei nicht vorhanden. Breche Installation ab"));
}

// A SETUP.INF that is no such file would run the whole wizard and install
// nothing: it is refused at the start.
TEST_F(SetupUser, ASetupInfItCannotReadEndsTheProgram) {
  // The length is passed explicitly since random bytes may contain zeros. The temporary buffer
  // lives until the end of the statement, by which time the string has its own copy.
  const std::string random(reinterpret_cast<const char*>(test::RandomBytes(4096, 7).data()), 4096);
  // One known section is enough to be accepted, as the last two cases show. The case with zero
  // bytes needs its length of 22 (6 + 1 + 12 + 2 + 1); without it the string would end at the
  // first zero and hold nothing wrong.
  struct Case {
    const char* what;
    std::string text;
    bool refused;
  } cases[] = {
      {"random bytes", random, true},
      {"text of another program", "[Window]\nWidth=640\nsome line\n", true},
      {"zero bytes in a setup file", std::string("[Main]\nVersion=2.06\0\0\n", 22), true},
      {"only the archives", "[Full-Unpack]\nUnpack1=ZUBTERM.ZIP * _ D \"P\"\n", false},
      {"only the program group", "[progman]\nGroup=g \"ZubTerm\"\n", false},
  };
  platform::SetProgramFolderOverride(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(root_ + "/SETUP.INF", c.text);
    // Without this the message of an earlier refused case would still be found when an accepted
    // one is checked.
    boxes_.clear();
    TSetupForm setupForm;
    TInstForm form(&setupForm);
    EXPECT_EQ(!c.refused, form.FormCreate());
    EXPECT_EQ(c.refused, Boxed("SETUP.INF-Datei nicht lesbar. Breche Installation ab"));
  }
}

// ---- the port chooser ----------------------------------------------------------

class SetupPorts : public SetupUser {
 protected:
  // Every COMn names a missing device unless a test maps it.
  void MapPorts(const std::map<int, std::string>& ports) {
    // All sixteen ports are written on each call, so real serial ports of the machine stay out of
    // the list, and a second call also undoes the mappings of the first.
    std::vector<std::pair<std::string, std::optional<std::string>>> keys;
    for (int n = 1; n <= 16; ++n)
      keys.emplace_back("COM" + std::to_string(n), ports.count(n) ? ports.at(n) : root_ + "/no-such-tty");
    ASSERT_TRUE(platform::WritePrivateProfileValues("Devices", keys, settings_ + "ZUBTERM.INI"));
  }
};

TEST_F(SetupPorts, LinesThenDirectPortsWithTheirOwnNumbers) {
  test::PtyPair free3, used5;
  ASSERT_TRUE(free3.ok() && used5.ok());
  MapPorts({{3, free3.path}, {5, used5.path}});
  // Another program holds COM5: it is there, only in use.
  const int holder = ::open(used5.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // An exclusive lock on a descriptor of its own plays the other program. LOCK_NB makes the test
  // fail at once if the lock is taken, where it would otherwise hang.
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
  // The line sits on the same device as COM3, and both are expected in the list: the line under
  // its name, the port under its number.
  test::WriteFile(settings_ + "TAPI.INI", "[Lines]\nL1=Modem A|" + free3.path + "|\n");

  TZcPortCombo combo;
  // The state before FillList(): no line, and the text "NULL" as the device name. Filling then
  // selects the first entry, here the line.
  EXPECT_EQ(tmOff, combo.TapiMode);
  EXPECT_EQ("NULL", combo.DeviceName);
  combo.FillList();
  ASSERT_EQ(3, combo.count());
  EXPECT_EQ("Modem A", combo.itemText(0).toStdString());
  EXPECT_EQ("Direkt an COM3", combo.itemText(1).toStdString());
  EXPECT_EQ("Direkt an COM5", combo.itemText(2).toStdString());
  EXPECT_EQ(0, combo.currentIndex());
  EXPECT_EQ(tmAuto, combo.TapiMode);
  EXPECT_EQ("Modem A", combo.DeviceName);
  combo.setCurrentIndex(2);
  EXPECT_EQ(tmOff, combo.TapiMode);
  EXPECT_EQ(5, combo.ComNumber);
  // The number belongs to the entry, not to its text.
  combo.setItemText(2, QStringLiteral("Direkt an COM15"));
  // The index has not changed, so the selection is read again explicitly. Had the number been
  // taken from the new text, it would now be 15.
  combo.UpdateSelection();
  EXPECT_EQ(5, combo.ComNumber);
  combo.FillList();  // only once
  EXPECT_EQ(3, combo.count());
  ::close(holder);

  // A line choice stores its name; a port choice stores the port and clears the line.
  TInstallPlan plan;
  // An empty plan is enough, because the test calls nothing of the installer but
  // SavePortSettings(), which gets the choice as its argument.
  TInstaller installer(plan, {});
  combo.setCurrentIndex(0);
  installer.SavePortSettings(combo.Choice());
  EXPECT_EQ("Modem A", Ini("TAPI", "Device"));
  combo.setCurrentIndex(1);
  installer.SavePortSettings(combo.Choice());
  EXPECT_EQ("COM3", Ini("Port", "ComPort"));
  EXPECT_EQ("", Ini("TAPI", "Device"));
  EXPECT_TRUE(installer.Failures().empty());
}

// The device layer reports a refused permission as "in use". Only a port
// another program holds is offered; one the user may not open is left out,
// and the port page says why and what to do.
TEST_F(SetupPorts, APortTheUserMayNotOpenIsLeftOutAndThePageSaysWhy) {
  test::PtyPair free3, used5, denied7;
  ASSERT_TRUE(free3.ok() && used5.ok() && denied7.ok());
  MapPorts({{3, free3.path}, {5, used5.path}, {7, denied7.path}});
  platform::SetProgramFolderOverride(root_);  // no line library
  // Both devices are locked, so the lock alone cannot tell the port in use from the refused one;
  // the difference has to come from the access probe.
  std::vector<int> holders;
  for (const std::string& path : {used5.path, denied7.path}) {
    holders.push_back(::open(path.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(holders.back(), 0);
    ASSERT_EQ(0, ::flock(holders.back(), LOCK_EX | LOCK_NB));
  }
  // Running as root, no mode refuses the open: the probe plays the user.
  TZcPortCombo::SetAccessProbe([&](const std::string& path) {
    return path == denied7.path ? TPortAccess::Denied : ProbeDevice(path);
  });
  TInstForm form(nullptr);
  // Goes to the port page directly, without a setup form or FormCreate(). Showing the page fills
  // the port list, so the probe must be in place by now.
  form.ShowPage(6);
  // The probe refers to a local of this test. It is removed and the locks are released before the
  // first ASSERT below, which could leave the test early.
  TZcPortCombo::SetAccessProbe(nullptr);
  for (int fd : holders) ::close(fd);

  ASSERT_EQ(2, form.cmbPortTapi->count());
  EXPECT_EQ("Direkt an COM3", form.cmbPortTapi->itemText(0).toStdString());
  EXPECT_EQ("Direkt an COM5", form.cmbPortTapi->itemText(1).toStdString());
  ASSERT_EQ(1u, form.cmbPortTapi->Skipped().size());
  const std::string why = form.cmbPortTapi->Skipped()[0];
  // A braced list in a range-for needs one common type, so the plain literals are wrapped to match
  // the concatenated string.
  for (const std::string& part : {"Keine Berechtigung für COM7 (" + denied7.path + ")", std::string("\"dialout\""),
                                 std::string("neu anmelden")})
    EXPECT_NE(std::string::npos, why.find(part)) << why;
  // The form is not shown, so isVisible() would be false in either case; isHidden() tells whether
  // the label itself was hidden.
  EXPECT_FALSE(form.labPortNote->isHidden());
  EXPECT_EQ(why, form.labPortNote->text().toStdString());

  // Nothing left out: no note.
  MapPorts({{3, free3.path}});
  // A new form is needed, because a port list fills once and would keep its old entries.
  TInstForm plain(nullptr);
  plain.ShowPage(6);
  EXPECT_TRUE(plain.labPortNote->isHidden());
  EXPECT_TRUE(plain.cmbPortTapi->Skipped().empty());
}

// With nothing to offer the list still holds one entry that says so. It reports tmAuto with port
// number 0, so the mode alone does not tell it from a line; Choice().none does, and the installer
// then leaves the settings without a device or port.
TEST_F(SetupPorts, NothingUsableOffersNoModemAndStoresNothing) {
  MapPorts({});
  platform::SetProgramFolderOverride(root_);  // and no line library
  TZcPortCombo combo;
  combo.FillList();
  ASSERT_EQ(1, combo.count());
  EXPECT_EQ("Kein Modem verfügbar", combo.itemText(0).toStdString());
  EXPECT_EQ(tmAuto, combo.TapiMode);
  EXPECT_EQ(0, combo.ComNumber);
  EXPECT_TRUE(combo.Choice().none);
  TInstaller installer(TInstallPlan{}, {});
  installer.SavePortSettings(combo.Choice());
  EXPECT_EQ("", Ini("TAPI", "Device"));
  EXPECT_EQ("", Ini("Port", "ComPort"));
}

// ---- the wizard's pages --------------------------------------------------------

class SetupWizard : public SetupUser {
 protected:
  // The base must run first, as it sets root_. A failed ASSERT in SetUp keeps the test body from
  // running. The target folder is deliberately not created: choosing it raises the question
  // whether to create it, answered Yes by default.
  void SetUp() override {
    SetupUser::SetUp();
    ASSERT_TRUE(HasFixedPitchFont());  // else page 1 would show its notice
    chosen_ = root_ + "/target";
  }
  // Expects a form fresh from Start() on page 1. The folder is chosen on page 2, and page 3 lets
  // nobody on without a name.
  void ToPage4() {
    Forward();
    form_->btnChangeDir->click();
    Forward();
    QTest::keyClicks(form_->edName, "Tester");
    Forward();
    ASSERT_EQ(4, Page());
  }
};

TEST_F(SetupWizard, NewInstallationGoesThroughItsPagesAndBack) {
  Start();
  EXPECT_EQ(1, Page());
  EXPECT_FALSE(form_->btnBack->isEnabled());
  Forward();
  EXPECT_EQ(2, Page());
  EXPECT_TRUE(form_->btnBack->isEnabled());
  Forward();
  EXPECT_EQ(3, Page());
  // The name is needed to go on.
  EXPECT_FALSE(form_->btnFwd->isEnabled());
  QTest::keyClicks(form_->edName, "T");
  EXPECT_TRUE(form_->btnFwd->isEnabled());
  QTest::keyClick(form_->edName, Qt::Key_Backspace);
  EXPECT_FALSE(form_->btnFwd->isEnabled());
  QTest::keyClicks(form_->edName, "Tester");
  Forward();
  EXPECT_EQ(4, Page());
  form_->btnBack->click();
  EXPECT_EQ(3, Page());
  EXPECT_EQ("Tester", form_->edName->text().toStdString());
  form_->btnBack->click();
  // Two clicks lead from page 3 to page 1. The one after that hits a disabled button and must
  // change nothing.
  form_->btnBack->click();
  EXPECT_EQ(1, Page());
  form_->btnBack->click();
  EXPECT_EQ(1, Page());

  // No to the start question stays on page 4.
  Forward();
  Forward();
  Forward();
  answers_["Mit der NEU-Installation beginnen?"] = false;
  Forward();
  EXPECT_EQ(4, Page());
  EXPECT_TRUE(Boxed("Mit der NEU-Installation beginnen?"));
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(SetupWizard, AbortAndEscapeAskOnlyBeforeTheInstallationRuns) {
  Start();
  struct Step {
    int page;
    bool asked;
  };
  // Pages 1 to 4: Escape, the close button and "Abbruch" all ask; No stays.
  answers_["Installation wirklich abbrechen?"] = false;
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    if (page > 1) {
      // Typed while page 2 is still up: the keys go straight to the field, and the next round
      // needs the name to leave page 3.
      if (page == 3) QTest::keyClicks(form_->edName, "Tester");
      Forward();
    }
    ASSERT_EQ(page, Page());
    boxes_.clear();
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    form_->close();
    form_->btnAbort->click();
    // Escape, closing and the button must each ask exactly once; boxes_ was cleared for this page,
    // so the count is 3.
    EXPECT_EQ(3, std::count(boxes_.begin(), boxes_.end(), "Installation wirklich abbrechen?"));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(page, Page());
  }
  // During the installation Escape and closing do nothing.
  boxes_.clear();
  bool pressed = false;
  // The installation runs inside the click on the forward button, so the test cannot act beside
  // it. A row added to the progress list is the way in. The flag limits this to the first row, as
  // each further one would press again.
  QObject::connect(form_->listInst->model(), &QAbstractItemModel::rowsInserted, form_.get(), [&] {
    if (pressed) return;
    pressed = true;
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    form_->close();
  });
  Forward();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(6, Page());
  EXPECT_FALSE(Boxed("Installation wirklich abbrechen?"));
  EXPECT_TRUE(form_->isVisible());
  // The port page: nothing either.
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  form_->close();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->btnAbort->isEnabled());
  EXPECT_FALSE(form_->btnBack->isEnabled());
  Forward();
  ASSERT_EQ(8, Page());
  EXPECT_EQ("Fertig!", form_->btnFwd->text().toStdString());
  // The last page: Escape finishes.
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->Completed());
  // boxes_ was last cleared before the installation began, so this covers everything from there to
  // the end.
  EXPECT_FALSE(Boxed("Installation wirklich abbrechen?"));
}

TEST_F(SetupWizard, AbortAnsweredYesEndsWithoutInstalling) {
  Start();
  Forward();
  form_->btnAbort->click();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Completed());
  EXPECT_FALSE(fs::exists(chosen_));
}

TEST_F(SetupWizard, TooLittleFreeSpaceKeepsPage2) {
  // The number has 18 digits and still fits a signed 64-bit integer, yet is far more than a disk
  // has free. The message must repeat it unchanged, which a narrower type could not do.
  OwnMedium([](platform::IniDocument& d) { d.Set("Main", "MinBytes", "999999999999999999"); });
  Start();
  Forward();
  Forward();
  EXPECT_EQ(2, Page());
  EXPECT_TRUE(Boxed("Es werden mindestens 999999999999999999 Bytes Festplattenspeicher für die Installation benötigt!"));
}

TEST_F(SetupWizard, AnIncompleteRunShowsWhatFailedAndNeverTheEnd) {
  // The second archive is named but not on the medium. The first one still unpacks, which leaves
  // an installation that is incomplete but can be found again.
  OwnMedium([](platform::IniDocument& d) { d.Set("Full-Unpack", "Unpack2", "EXTRA.ZIP * _ D \"Extras\""); });
  Start();
  ToPage4();
  Forward();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Completed());
  EXPECT_TRUE(Boxed("Die Datei \"EXTRA.ZIP\" fehlt!"));
  EXPECT_FALSE(Boxed("ZubTerm wurde erfolgreich installiert!"));
  // back() on an empty vector is undefined, so the emptiness check has to stop the test first.
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(std::string::npos, boxes_.back().find("Die Installation ist nicht vollständig:")) << boxes_.back();
  EXPECT_NE(std::string::npos, boxes_.back().find("EXTRA.ZIP")) << boxes_.back();
  // The program is there: the next run's update finds it and finishes the work.
  EXPECT_EQ("2.06", Ini("TervanTerminal", "Version"));
  boxes_.clear();
  // The medium still lacks EXTRA.ZIP. The update succeeds nevertheless, because the change above
  // touched the Full-Unpack section and not the lines for an update.
  Start();
  Forward();
  form_->btnChangeDir->click();
  form_->ChkUpdWin->click();
  EXPECT_TRUE(Boxed("ZubTerm für Windows V2.06 gefunden!"));
  Forward();
  ASSERT_EQ(99, Page());
  // With an update the way is 2, 99, 4, 8: the notes take the place of the name page and the port
  // page is left out.
  Forward();
  Forward();
  ASSERT_EQ(8, Page()) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_EQ("ZubTerm wurde erfolgreich installiert!", boxes_.back());
  Forward();
  EXPECT_TRUE(form_->Completed());
}

// The files are in, but the menu entries cannot be written: the failure is
// the only word, success never came before it.
TEST_F(SetupWizard, AFailureAfterTheFilesIsNeverPrecededBySuccess) {
  fs::create_directories(home_ + "/.local/share");
  // A plain file in the folder's place makes the writing fail even for root, whom missing
  // permissions would not stop.
  test::WriteFile(home_ + "/.local/share/applications", "a file where the folder goes");
  Start();
  ToPage4();
  Forward();
  // Reaching the port page proves that the files were unpacked. The menu entries are written on
  // the next step, which is where this run must fail.
  ASSERT_EQ(6, Page()) << (boxes_.empty() ? "" : boxes_.back());
  Forward();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Completed());
  EXPECT_FALSE(Boxed("ZubTerm wurde erfolgreich installiert!"));
  ASSERT_FALSE(boxes_.empty());
  EXPECT_NE(std::string::npos, boxes_.back().find("Die Installation ist nicht vollständig:")) << boxes_.back();
  EXPECT_NE(std::string::npos, boxes_.back().find("applications")) << boxes_.back();
}

TEST_F(SetupWizard, UpdateNeedsAnInstallationAndFollowsTheFolder) {
  Start();
  Forward();
  // Ticking the box starts the search for an installation. When none is found the box unticks
  // itself and FFoundVersion reads "XX".
  form_->ChkUpdWin->click();
  EXPECT_TRUE(Boxed("Keine bekannte ZubTerm für Windows Version gefunden!"));
  EXPECT_FALSE(form_->ChkUpdWin->isChecked());
  EXPECT_EQ("XX", form_->FFoundVersion);
  // An installation elsewhere: the detection follows the chosen folder.
  const std::string other = root_ + "/other/";
  fs::create_directories(other);
  // An empty file called zubterm is enough to be found; the version comes from ZUBTERM.INI in the
  // settings folder and not from the program.
  test::WriteFile(other + "zubterm", "");
  ASSERT_TRUE(platform::WritePrivateProfileString("TervanTerminal", "Version", "2.06", settings_ + "ZUBTERM.INI"));
  chosen_ = other;
  form_->btnChangeDir->click();
  form_->ChkUpdWin->click();
  EXPECT_TRUE(Boxed("ZubTerm für Windows V2.06 gefunden!"));
  EXPECT_EQ("2.06", form_->FFoundVersion);
  chosen_ = root_ + "/target";
  // The same text was already recorded by the first attempt, so without this the check below would
  // pass on the old message.
  boxes_.clear();
  // The box is still ticked, so changing the folder repeats the search by itself, and the failure
  // takes the tick away again.
  form_->btnChangeDir->click();
  EXPECT_TRUE(Boxed("Keine bekannte ZubTerm für Windows Version gefunden!"));
  EXPECT_FALSE(form_->ChkUpdWin->isChecked());
  EXPECT_EQ("XX", form_->FFoundVersion);
}

// ---- whole installations ------------------------------------------------------

std::map<std::string, QByteArray> Hashes(const std::string& folder) {
  // Keys are full paths, so two results can be compared only for the same folder. A file added,
  // removed or changed makes them differ; empty folders and file modes are not seen.
  std::map<std::string, QByteArray> h;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      h[e.path().string()] =
          QCryptographicHash::hash(QByteArray::fromStdString(test::ReadFile(e.path().string())), QCryptographicHash::Sha256);
  return h;
}

// What a program prints, and its exit status.
std::string Output(const std::vector<std::string>& argv, int* status = nullptr) {
  test::ChildOptions o;
  o.pipeOut = true;
  test::ChildProcess p(argv, o);
  std::string out;
  char buffer[4096];
  // Everything is read before the wait. A child that prints more than the pipe holds would
  // otherwise block on writing while the test waits for its end. Standard error is not captured.
  for (ssize_t n; (n = ::read(p.Out(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  const int rc = p.Wait();
  if (status) *status = rc;
  return out;
}

// The parameter is the name of the target folder, so the whole run is repeated with a plain name
// and with one that has blanks and an umlaut.
class SetupEndToEnd : public SetupUser, public testing::WithParamInterface<const char*> {};

TEST_P(SetupEndToEnd, NewInstallationThenUpdate) {
  ASSERT_TRUE(HasFixedPitchFont());
  const std::string target = root_ + "/" + GetParam() + "/";
  chosen_ = target;
  test::PtyPair com5;
  ASSERT_TRUE(com5.ok());
  // The port must be mapped before the port page fills its list.
  ASSERT_TRUE(platform::WritePrivateProfileString("Devices", "COM5", com5.path, settings_ + "ZUBTERM.INI"));
  const auto before = Hashes(medium_);

  Start();
  Forward();
  form_->btnChangeDir->click();
  EXPECT_TRUE(Boxed("Verzeichnis existiert nicht! Soll es erstellt werden?"));
  EXPECT_EQ(target, form_->Target());
  Forward();
  QTest::keyClicks(form_->edName, "Tester");
  Forward();
  Forward();
  ASSERT_EQ(6, Page()) << (boxes_.empty() ? "" : boxes_.back());
  // Success is said only once the port, the menu entries and the version are written.
  EXPECT_FALSE(Boxed("ZubTerm wurde erfolgreich installiert!"));
  // Looked up by text, because the other COM numbers are not mapped here and the machine's own
  // ports may shift the index.
  const int com = form_->cmbPortTapi->findText(QStringLiteral("Direkt an COM5"));
  ASSERT_GE(com, 0);
  form_->cmbPortTapi->setCurrentIndex(com);
  Forward();
  ASSERT_EQ(8, Page()) << (boxes_.empty() ? "" : boxes_.back());
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ("ZubTerm wurde erfolgreich installiert!", boxes_.back());
  Forward();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->Completed());

  EXPECT_TRUE(fs::is_regular_file(target + "zubterm"));
  EXPECT_TRUE(fs::is_regular_file(target + "lib/libzctapi.so"));
  EXPECT_TRUE(fs::is_regular_file(target + "help/inhalt.html"));
  // A separate program is asked, so the font must be known to fontconfig and not just loaded in
  // the test's own process.
  EXPECT_NE(std::string::npos, Output({"fc-list", ":", "family"}).find("ZUBANSI"));
  EXPECT_EQ("ZUBANSI", Ini("TervanTerminal", "Name"));
  EXPECT_EQ("-13", Ini("TervanTerminal", "Height"));
  EXPECT_EQ("2.06", Ini("TervanTerminal", "Version"));
  EXPECT_EQ("COM5", Ini("Port", "ComPort"));
  // The key must be absent. Ini() could not tell that from an empty value.
  EXPECT_FALSE(platform::IniDocument::Parse(test::ReadFile(settings_ + "ZUBTERM.INI")).Get("TAPI", "Device"));

  const std::string apps = home_ + "/.local/share/applications/";
  const std::string desktop = apps + "zubterm-ZubTerm-1.desktop";
  const std::string directory = home_ + "/.local/share/desktop-directories/zubterm-ZubTerm.directory";
  const std::string menu = home_ + "/.config/menus/applications-merged/zubterm-ZubTerm.menu";
  for (const std::string& f : {desktop, directory}) {
    int status = -1;
    const std::string said = Output({"desktop-file-validate", f}, &status);
    EXPECT_EQ(0, status) << f << ": " << said;
  }
  const std::string menuText = test::ReadFile(menu);
  EXPECT_NE(std::string::npos, menuText.find("<Directory>zubterm-ZubTerm.directory</Directory>"));
  EXPECT_NE(std::string::npos, menuText.find("<Filename>zubterm-ZubTerm-1.desktop</Filename>"));
  EXPECT_NE(std::string::npos, test::ReadFile(directory).find("Name=ZubTerm\n"));

  // The menu entry starts the installed program.
  const std::string entry = test::ReadFile(desktop);
  // The leading line break keeps a key such as TryExec from matching. The 6 added below is the
  // length of that break plus "Exec=".
  const std::size_t exec = entry.find("\nExec=");
  ASSERT_NE(std::string::npos, exec);
  const std::size_t from = exec + 6;
  // Undoes the quoting of the entry. One single word must come out even for "Zub Term ä";
  // unquoted, the blanks would split the path into three.
  const auto argv = SplitExecValue(entry.substr(from, entry.find('\n', from) - from));
  ASSERT_TRUE(argv);
  ASSERT_EQ(1u, argv->size());
  EXPECT_EQ(target + "zubterm", (*argv)[0]);
  {
    test::ChildProcess program(*argv);
    ASSERT_TRUE(program.started());
    // The wait is meant to run out: a program still alive after two seconds counts as started. The
    // block ends it before the settings are changed and hashed below.
    EXPECT_FALSE(test::WaitUntil([&] { return program.Ended(); }, 2000)) << "ended with " << program.status();
  }  // killed here
  EXPECT_EQ(before, Hashes(medium_));

  // ---- the same medium again, as an update -----------------------------------
  ASSERT_TRUE(platform::WritePrivateProfileString("TervanTerminal", "Name", "DejaVu Sans Mono", settings_ + "ZUBTERM.INI"));
  ASSERT_TRUE(platform::WritePrivateProfileString("Modem", "Name", "Mein Modem", settings_ + "ZUBTERM.INI"));
  test::WriteFile(settings_ + "TAPI.INI", "[Lines]\nL1=Modem A|/dev/null|\n");
  // The length 13 (2 + 10 + 1) keeps the zero byte at the end, which a plain literal would lose;
  // the file has to survive byte for byte.
  test::WriteFile(settings_ + "ZUBTERM.KEY", std::string("\x01\x02secret key\x00", 13));
  test::WriteFile(settings_ + "ZUBTERM.PB", "[Index]\nCount=0\n");
  const auto user = Hashes(settings_);
  // Kept as text besides the hash, because a failed comparison of text shows what changed.
  const std::string userIni = test::ReadFile(settings_ + "ZUBTERM.INI");
  boxes_.clear();
  Start();
  Forward();
  form_->btnChangeDir->click();
  form_->ChkUpdWin->click();
  EXPECT_TRUE(Boxed("ZubTerm für Windows V2.06 gefunden!"));
  Forward();
  ASSERT_EQ(99, Page());
  EXPECT_NE(std::string::npos, form_->UpdMemo->toPlainText().toStdString().find("Einstellungen"));
  // Escape on the notes page asks too.
  answers_["Installation wirklich abbrechen?"] = false;
  QTest::keyClick(form_.get(), Qt::Key_Escape);
  EXPECT_TRUE(Boxed("Installation wirklich abbrechen?"));
  EXPECT_EQ(99, Page());
  // Back from the notes is the welcome page, back from the ready page the name page.
  form_->btnBack->click();
  EXPECT_EQ(1, Page());
  Forward();
  Forward();
  ASSERT_EQ(99, Page());
  Forward();
  ASSERT_EQ(4, Page());
  form_->btnBack->click();
  EXPECT_EQ(3, Page());
  // This form is new and its name field still empty. The update path skipped page 3, so the name
  // is first needed after stepping back to it.
  QTest::keyClicks(form_->edName, "Tester");
  Forward();
  ASSERT_EQ(4, Page());
  Forward();
  EXPECT_TRUE(Boxed("Mit dem Update der Windows-Version beginnen?"));
  ASSERT_EQ(8, Page()) << (boxes_.empty() ? "" : boxes_.back());
  Forward();
  EXPECT_TRUE(form_->Completed());
  EXPECT_EQ(user, Hashes(settings_));  // ZUBTERM.INI included: the same version is written again
  EXPECT_EQ(userIni, test::ReadFile(settings_ + "ZUBTERM.INI"));
  // rfind with position 0 tests the start of the name, and each match adds 1. A single entry shows
  // that the update replaced the first one and did not put a second beside it.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(apps)) entries += e.path().filename().string().rfind("zubterm-", 0) == 0;
  EXPECT_EQ(1u, entries);
  EXPECT_EQ(before, Hashes(medium_));
}

// Test names may hold neither blanks nor umlauts, so they are given by index. A third value would
// need a name of its own, since two tests may not share one.
INSTANTIATE_TEST_SUITE_P(Targets, SetupEndToEnd, testing::Values("plain", "Zub Term ä"),
                         [](const auto& p) { return p.index == 0 ? std::string("Plain") : std::string("BlankAndUmlaut"); });

}  // namespace
}  // namespace zc::setup
