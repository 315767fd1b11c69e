/*
 * Builds a fixed-size window of caption and value labels and refreshes it from a protocol's
 * counters. AddRow registers each value label in values_ under its object name, and UpdateValues
 * later writes to the labels by those same names, so both lists must match. Esc, a window close
 * and the button all end in CancelClick, which asks the protocol to cancel but leaves the window
 * open; TZcProtocolStatus hides it on the last report.
 */
#include "transfer/ui/StandardDisplay.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "connection/ZcUtil.h"
#include "transfer/ZcProtocol.h"

namespace zc {
namespace {

// The parent owns the frame and the frame owns the grid, which installs itself as the layout;
// AddRow relies on finding it there.
QFrame* Panel(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  f->setFrameShape(QFrame::Panel);
  f->setFrameShadow(QFrame::Sunken);
  f->setGeometry(x, y, w, h);
  auto* grid = new QGridLayout(f);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  return f;
}

QString Printf(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return QString::fromLatin1(buf);
}

}  // namespace

TStandardDisplay::TStandardDisplay(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Protokol Status"));
  // CustomizeWindowHint drops the default title bar buttons, leaving just the title. A close can
  // still come from the window manager, which closeEvent handles.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(450, 266);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(10);  // Arial 8 at 96 dpi; a wider fallback font still fits
  setFont(f);

  QFrame* p1 = Panel(this, "psPanel1", 4, 4, 218, 104);
  AddRow(p1, 0, "Protokol:", "psProtocol");
  AddRow(p1, 1, "Blockcheck:", "psBlockCheck");
  AddRow(p1, 2, "Dateiname:", "psFileName");
  AddRow(p1, 3, "Dateigröße:", "psFileSize");
  AddRow(p1, 4, "Blockgröße:", "psBlockSize");
  AddRow(p1, 5, "Ges. Blöcke:", "psTotalBlocks");
  QFrame* p2 = Panel(this, "psPanel2", 228, 4, 218, 104);
  AddRow(p2, 0, "Bytes übertragen:", "psBytesTransferred");
  AddRow(p2, 1, "Bytes verbleibend:", "psBytesRemaining");
  AddRow(p2, 2, "Blocks übertragen:", "psBlocksTransferred");
  AddRow(p2, 3, "Blocks verbleibend:", "psBlocksRemaining");
  AddRow(p2, 4, "Block-Fehler:", "psBlockErrors");
  AddRow(p2, 5, "Ges. Fehler:", "psTotalErrors");
  QFrame* p3 = Panel(this, "psPanel3", 4, 112, 218, 56);
  AddRow(p3, 0, "Geschätzte Zeit:", "psEstimatedTime");
  AddRow(p3, 1, "Verbrauchte Zeit:", "psElapsedTime");
  AddRow(p3, 2, "Verbleibende Zeit::", "psRemainingTime");
  QFrame* p4 = Panel(this, "psPanel4", 228, 112, 218, 56);
  AddRow(p4, 0, "Durchsatz:", "psThroughput");
  AddRow(p4, 1, "Effizienz:", "psEfficiency");
  AddRow(p4, 2, "Kermit Windows:", "psKermitWindows");
  QFrame* p5 = Panel(this, "psPanel5", 4, 172, 442, 24);
  AddRow(p5, 0, "Status:", "psStatusMsg");
  QFrame* p6 = Panel(this, "psPanel6", 4, 200, 442, 28);
  auto* caption = new QLabel(QString::fromUtf8("Fortschritt:"), p6);
  caption->setGeometry(2, 5, 62, 16);
  // Caption and meter are placed by fixed coordinates, so the grid that Panel installed is not
  // wanted here. AddRow must not be called on this panel afterwards.
  delete p6->layout();
  meter_ = new TZcMeter(p6);
  meter_->setObjectName("psMeter");
  meter_->SetBounds(64, 5, 369, 16);
  meter_->SetPosition(0);
  meter_->SetStep(10);

  cancel_ = new QPushButton(QString::fromUtf8("Abbruch"), this);
  cancel_->setObjectName("psCancel");
  cancel_->setGeometry(187, 234, 75, 25);
  connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// The panel must come from Panel, since its layout is cast to a grid unchecked. The labels belong
// to the panel; values_ just points to them.
QLabel* TStandardDisplay::AddRow(QWidget* panel, int row, const char* caption, const char* name) {
  auto* grid = static_cast<QGridLayout*>(panel->layout());
  auto* label = new QLabel(QString::fromUtf8(caption), panel);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  grid->addWidget(label, row, 0);
  auto* value = new QLabel(panel);
  value->setObjectName(name);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // A long value must not push its caption aside.
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(value, row, 1);
  grid->setColumnStretch(1, 1);
  values_[name] = value;
  return value;
}

QLabel* TStandardDisplay::Value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second;
}

void TStandardDisplay::reject() { cancel_->click(); }

void TStandardDisplay::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open; the click then takes the same path as the button.
  event->ignore();
  cancel_->click();
}

void TStandardDisplay::CancelClick() {
  // Without a protocol set, a click does nothing.
  if (protocol_) protocol_->CancelProtocol();
}

void TStandardDisplay::UpdateValues(TZcCustomProtocol& p) {
  // The name must have been registered by AddRow: for an unknown one, operator[] would insert a
  // null label and the call would go through it.
  auto set = [this](const char* name, const QString& text) { values_[name]->setText(text); };
  auto num = [](std::uint64_t v) { return QString::number(v); };
  const std::uint32_t length = p.FileLength();
  const std::uint32_t block = p.BlockLength();
  const std::uint32_t done = p.BytesTransferred();
  const std::uint32_t left = p.BytesRemaining();
  const std::int32_t ticks = p.ElapsedTicks();

  set("psProtocol", QString::fromStdString(ProtocolName(p.ProtocolType())));
  set("psBlockCheck", QString::fromStdString(BlockCheckName(p.BlockCheckMethod())));
  std::string name = ExtractFileNameZ(p.FileName());
  // A name of 18 bytes is shown whole; one of 19 becomes its first 18 plus three dots.
  if (name.size() > 18) name = name.substr(0, 18) + "...";
  set("psFileName", QString::fromLocal8Bit(name.c_str()));
  set("psFileSize", num(length));
  set("psBlockSize", num(block));
  set("psTotalBlocks", num(block ? length / block : 0));
  set("psBytesTransferred", num(done));
  set("psBytesRemaining", num(left));
  set("psBlocksTransferred", num(block ? done / block : 0));
  set("psBlocksRemaining", num(block ? (static_cast<std::uint64_t>(left) + block - 1) / block : 0));
  set("psBlockErrors", num(p.BlockErrors()));
  set("psTotalErrors", num(p.TotalErrors()));
  set("psEstimatedTime", QString::fromStdString(FormatMinSec(static_cast<std::int32_t>(p.EstimateTransferTime(length)))));
  set("psElapsedTime", QString::fromStdString(FormatMinSec(TicksToSecs(ticks))));
  set("psRemainingTime", QString::fromStdString(FormatMinSec(static_cast<std::int32_t>(p.EstimateTransferTime(left)))));

  double throughput = 0;
  if (ticks > 0) {
    // Bytes before the initial position were not moved in this run, so they don't count towards
    // the speed. Subtracting as doubles avoids an unsigned wrap when done is the smaller. At 18.2
    // ticks a second, 182 ticks are 10 seconds, so 9600 bytes moved give 960 CPS.
    double moved = static_cast<double>(done) - static_cast<double>(p.InitialPosition());
    throughput = moved / (ticks * (1.0 / 18.2));
  }
  double efficiency = 0;
  // Ten line bits are reckoned per byte: 9600 bps allow 960 CPS, so a throughput of 480 shows as
  // 50%. A rate below 10 bps gives cps 0 and leaves the efficiency at 0 instead of dividing by it.
  if (std::uint32_t cps = p.ActualBPS() / 10; cps != 0) efficiency = throughput / cps * 100;
  set("psThroughput", Printf("%5.0f CPS", throughput));
  set("psEfficiency", Printf("%3.0f", efficiency) + "%");
  set("psKermitWindows", num(p.KermitWindowsUsed()));
  // A silent line is told as such, not as one time-out among others.
  set("psStatusMsg", p.PeerSilent() ? QString::fromUtf8("Keine Antwort von der Gegenseite")
                                    : QString::fromStdString(p.StatusMsg(p.ProtocolStatus())));

  // Working in double keeps done * 100 from overflowing 32 bits. 512 of 2048 bytes give 25; an
  // unknown or empty length gives 0.
  int percent = length ? static_cast<int>(std::lround(static_cast<double>(done) / length * 100)) : 0;
  meter_->SetMin(0);
  meter_->SetMax(100);
  meter_->SetPosition(percent);
}

}  // namespace zc
