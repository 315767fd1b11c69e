// The main window on the offscreen platform: start-up from the settings,
// caption, menus, bars and their layout, closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "app/Settings.h"
#include "app/ui/MainForm.h"
#include "connection/ui/MessageBox.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Profile.h"

namespace zc {
namespace {

class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_ = dir_.path().toStdString();
    platform::SetSettingsFolderOverride(settings_);
    platform::SetProgramFolderOverride(settings_ + "/prog");
    QDir().mkpath(dir_.path() + "/prog");
    SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    termcfg::FreeSettings();
    platform::SetSettingsFolderOverride("");
    platform::SetProgramFolderOverride("");
  }
  void WriteIni(const std::string& text) {
    std::ofstream(settings_ + "/ZUBTERM.INI") << text;
  }
  std::string Ini(const std::string& section, const std::string& key) {
    return platform::GetPrivateProfileString(section, key, "<none>", "ZUBTERM.INI");
  }
  static QStringList Captions(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }

  QTemporaryDir dir_;
  std::string settings_;
  std::vector<std::string> boxes_;
  TMsgResult answer_ = TMsgResult::Ok;
};

TEST_F(MainFormTest, ComesUpWithCaptionMenusAndBarsAndCloses) {
  auto* form = new TMainForm;
  ASSERT_TRUE(form->FormCreate());
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->windowTitle(), "ZubTerm für Win95/NT V2.06");
  EXPECT_EQ(MainForm, form);

  QStringList titles;
  for (QAction* a : form->menuBar()->actions())
    if (a->isVisible()) titles << a->text();
  EXPECT_EQ(titles, QStringList({"&Datei", "&Bearbeiten", "Ansicht", "&Einstellungen", "&Modem", "&Hilfe"}));
  EXPECT_EQ(Captions(form->FilesMenu),
            QStringList({"&Upload...", "&Download...", "&Logfile...\tAlt+L", "&Beenden\tAlt+F4"}));
  EXPECT_EQ(Captions(form->EditMenu), QStringList({"&Kopieren\tCtrl+Ins", "Username senden\tAlt+N",
                                                   "Passwort senden\tAlt+S", "Bildschirm löschen\tAlt+C"}));
  EXPECT_EQ(Captions(form->Ansicht1), QStringList({"Symbolleiste", "Schalterleiste"}));
  EXPECT_EQ(Captions(form->ModemMenu),
            QStringList({"&Telefonbuch\tAlt+B", "&Anwahl starten\tAlt+D", "&Auflegen\tAlt+H"}));
  EXPECT_EQ(Captions(form->Hilfe1), QStringList({"&Inhalt", "&Suchen...", "&Hilfe benutzen", "In&fo..."}));
  EXPECT_EQ(Captions(form->ProtocolsMenu),
            QStringList({"&Allgemein", "&Zmodem...", "&Kermit...", "&ASCII...", "&B+..."}));
  EXPECT_FALSE(form->TapiItem->isVisible());
  EXPECT_EQ(form->DialBtn->toolTip(), "Mailbox anrufen");
  EXPECT_EQ(form->CaptureBtn->toolTip(), "Terminalausgabe in Datei schreiben");
  EXPECT_EQ(form->SLab[8]->text(), "CTS");
  EXPECT_EQ(form->SLab[1]->text(), "BRK");

  // Defaults without ZUBTERM.INI: at 50/50, tool bar on, button bar off.
  EXPECT_EQ(form->pos(), QPoint(50, 50));
  EXPECT_TRUE(form->Toolbar->isVisible());
  EXPECT_FALSE(form->BtnPanel->isVisible());
  EXPECT_TRUE(form->Buttonleiste1->isChecked());
  EXPECT_FALSE(form->Funktionsleiste1->isChecked());
  EXPECT_EQ(form->MainTerminal->y(), 47);

  form->move(70, 80);
  form->ExitItem->trigger();
  QTest::qWait(0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->FClosing);
  EXPECT_EQ(Ini("MainPos", "Left"), "70");
  EXPECT_EQ(Ini("MainPos", "Top"), "80");
  delete form;
  EXPECT_EQ(MainForm, nullptr);
}

TEST_F(MainFormTest, StartsFromTheSettings) {
  WriteIni("[MainPos]\nLeft=-200\nTop=30\n[TervanTerminal]\nToolVisible=FALSE\nBtnVisible=TRUE\nBtnDesc3=Lesen\n");
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  EXPECT_EQ(form.pos(), QPoint(0, 30));
  EXPECT_FALSE(form.Buttonleiste1->isChecked());
  EXPECT_TRUE(form.Funktionsleiste1->isChecked());
  EXPECT_EQ(form.MainTerminal->y(), 0);
  EXPECT_EQ(form.btn[3]->text(), "Lesen");
  EXPECT_EQ(form.panDown->y(), form.MainTerminal->geometry().bottom() + 1 + 2);
  EXPECT_EQ(form.StatusPanel(1), "");
}

TEST_F(MainFormTest, BarsToggleResizeAndAreSaved) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const int withToolbar = form.height();
  form.Buttonleiste1->trigger();
  EXPECT_FALSE(form.Toolbar->isVisible());
  EXPECT_EQ(form.height(), withToolbar - 44);
  EXPECT_EQ(form.MainTerminal->y(), 0);
  EXPECT_EQ(Ini("TervanTerminal", "ToolVisible"), "FALSE");
  form.Funktionsleiste1->trigger();
  EXPECT_TRUE(form.BtnPanel->isVisible());
  EXPECT_EQ(form.height(), withToolbar - 44 + 41);
  EXPECT_EQ(Ini("TervanTerminal", "BtnVisible"), "TRUE");

  // Never larger than laid out; smaller is allowed.
  const QSize laid = form.size();
  form.resize(laid.width() + 100, laid.height() + 100);
  EXPECT_EQ(form.size(), laid);
  form.resize(laid.width() - 100, laid.height() - 50);
  EXPECT_EQ(form.size(), QSize(laid.width() - 100, laid.height() - 50));
}

TEST_F(MainFormTest, HotKeysWinOverMenuLetters) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  int scrolls = 0;
  QObject::connect(form.ScrollbackItem, &QAction::triggered, [&] { ++scrolls; });
  bool phonebook = false;
  // Alt+B opens the phone book, though "&Bearbeiten" owns the letter B.
  QObject::connect(form.PhonebookItem, &QAction::triggered, [&] { phonebook = true; });
  QObject::disconnect(form.PhonebookItem, &QAction::triggered, &form, nullptr);
  QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(phonebook);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(MainFormTest, ScrollbackShowsItsHint) {
  TMainForm form;
  ASSERT_TRUE(form.FormCreate());
  form.ScrollbackItem->trigger();
  EXPECT_EQ(form.StatusPanel(1), "Im Scrollmodus ...\"Einf\" zum beenden drücken");
  form.ScrollbackItem->trigger();
  EXPECT_EQ(form.StatusPanel(1), "");
}

}  // namespace
}  // namespace zc

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zc::platform::InitMessages();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
