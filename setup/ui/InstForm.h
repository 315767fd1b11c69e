// The installation wizard: a picture on the left, one page at a time, and
// "<< Zurück", "Weiter >>" and "Abbruch" below. New installation: pages 1, 2,
// 3, 4, 5, 6, 8; update: 1, 2, 99, 4, 5, 8.
#pragma once

#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "setup/Installer.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace zc::setup {

class TSetupForm;
class TInfoForm;
class TZcPortCombo;

class TInstForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInstForm(TSetupForm* setupForm, QWidget* parent = nullptr);
  ~TInstForm() override;

  // The start-up checks; false when setup must end (the box was shown).
  bool FormCreate();

  std::int64_t FMinBytes = 10000000;
  std::uint8_t FPage = 1;
  std::string FInfDir;
  std::string FSourceDir;
  std::string FFoundVersion = "XX";

  QPushButton* btnBack;
  QPushButton* btnFwd;
  QPushButton* btnAbort;
  QLabel* labInstTo;
  QPushButton* btnChangeDir;
  QCheckBox* ChkUpdWin;
  QLineEdit* edName;
  QPlainTextEdit* UpdMemo;
  QProgressBar* progInst;
  QProgressBar* progPack;
  QListWidget* listInst;
  TZcPortCombo* cmbPortTapi;
  QLabel* labPortNote;  // why ports were left out of the chooser

  void ShowPage(int page);
  void btnFwdClick();
  void btnBackClick();
  void btnAbortClick();
  void ChkUpdWinClick();
  void btnChangeDirClick();
  // The target as the chooser would set it; the update detection follows it.
  void SetTarget(const std::string& directory);
  std::string Target() const;
  // The panel shown (1..8, 99), whatever FPage says.
  int VisiblePage() const;
  bool UpdateMode() const;
  // The installation ran to its end without a failure.
  bool Completed() const { return completed_; }
  const std::vector<std::string>& Failures() const { return failures_; }

  void AddLog(const std::string& text);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  TInstallPlan Plan() const;
  TInstallHooks Hooks();
  void Finish(bool complete);
  void ReportFailures();
  void InstallFiles();
  void FillPortList();

  TSetupForm* setupForm_;
  QStackedWidget* pages_;
  std::map<int, QWidget*> panels_;
  TInfoForm* infoForm_;
  std::unique_ptr<TInstaller> installer_;
  std::vector<std::string> failures_;
  bool completed_ = false;
  bool closing_ = false;
};

}  // namespace zc::setup
