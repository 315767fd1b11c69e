/*
 * Loads and saves window positions, each call opening its own TIniFile on the settings file with
 * the section already set. Loading takes a default for each value that does not parse; saving
 * queues the numbers between BeginUpdate and EndUpdate, so that they reach the file in one write.
 */
#include "app/SettingsWindows.h"

#include "app/Settings.h"

namespace zc::termcfg {

namespace {

TIniFile OpenSection(const std::string& section) {
  TIniFile ini;
  ini.SetFileName(SettingsFileName);
  ini.SetSection(section);
  return ini;
}

}  // namespace

TWindowPlacement LoadMainPos() {
  TIniFile ini = OpenSection("MainPos");
  TWindowPlacement p;
  p.Left = ini.ReadInteger("Left", 50);
  p.Top = ini.ReadInteger("Top", 50);
  // Width and Height keep the struct's 0 here, since [MainPos] holds only the corner.
  return p;
}

void SaveMainPos(int left, int top) {
  TIniFile ini = OpenSection("MainPos");
  ini.BeginUpdate();
  ini.WriteInteger("Left", left);
  ini.WriteInteger("Top", top);
  ini.EndUpdate();
}

TWindowPlacement LoadWindowPlacement(const std::string& section, const TWindowPlacement& def) {
  TIniFile ini = OpenSection(section);
  TWindowPlacement p;
  p.Left = ini.ReadInteger("Left", def.Left);
  p.Top = ini.ReadInteger("Top", def.Top);
  p.Height = ini.ReadInteger("Height", def.Height);
  p.Width = ini.ReadInteger("Width", def.Width);
  return p;
}

void SaveWindowPlacement(const std::string& section, const TWindowPlacement& p) {
  TIniFile ini = OpenSection(section);
  ini.BeginUpdate();
  ini.WriteInteger("Height", p.Height);
  ini.WriteInteger("Width", p.Width);
  ini.WriteInteger("Left", p.Left);
  ini.WriteInteger("Top", p.Top);
  ini.EndUpdate();
}

}  // namespace zc::termcfg
