/*
 * Fills the chooser once, telephony lines first and then the ports that pass a trial open, and
 * tags each entry with its kind in item data. UpdateSelection turns the current entry into
 * TapiMode, ComNumber and DeviceName. Choice copies these fields, so UpdateSelection must have run
 * for the current entry first.
 */
#include "setup/ui/ZcPortCombo.h"

#include <QCoreApplication>

#include "connection/ZcExceptions.h"
#include "connection/port/DeviceMap.h"
#include "connection/tapi/TapiLoader.h"

namespace zc::setup {

namespace {

// Kinds start at 1 because toInt() on an item without data gives 0.
enum EntryKind { kLine = 1, kCom = 2, kNone = 3 };
constexpr int kKindRole = Qt::UserRole;
constexpr int kNumberRole = Qt::UserRole + 1;

std::function<TPortAccess(const std::string&)> gProbe;

}  // namespace

void TZcPortCombo::SetAccessProbe(std::function<TPortAccess(const std::string&)> probe) { gProbe = std::move(probe); }

std::string TZcPortCombo::SkippedText() const {
  std::string text;
  for (const std::string& line : skipped_) text += (text.empty() ? "" : "\n") + line;
  return text;
}

TZcPortCombo::TZcPortCombo(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentIndexChanged, this, [this] { UpdateSelection(); });
}

void TZcPortCombo::FillList() {
  if (!needsFilling_) return;
  // Cleared before the work: AddComPorts processes events, and a nested call from there would
  // otherwise fill the list again.
  needsFilling_ = false;
  // Inserting the first item already moves the current index; with signals blocked,
  // UpdateSelection runs once, after the kinds are set.
  blockSignals(true);
  if (ShowTapiDevices) AddTapiDevices();
  AddComPorts();
  if (count() == 0) {
    addItem(QString::fromUtf8(kNoModem));
    setItemData(0, kNone, kKindRole);
  }
  setCurrentIndex(0);
  blockSignals(false);
  UpdateSelection();
}

void TZcPortCombo::AddTapiDevices() {
  for (const auto& name : TapiLineNames()) {
    addItem(QString::fromStdString(name));
    setItemData(count() - 1, kLine, kKindRole);
  }
}

void TZcPortCombo::AddComPorts() {
  TZcComPort port;
  port.SetAutoOpen(false);
  for (int n = 1; n <= 16; ++n) {
    bool usable = false;
    try {
      port.SetComNumber(static_cast<std::uint16_t>(n));
      port.SetOpen(true);
      port.SetOpen(false);
      usable = true;
    } catch (const EAlreadyOpen&) {
      // The device layer reports a refused permission as "in use"; only a
      // port another program holds is offered, one the user may not open
      // never would be.
      const std::string path = DevicePathForPort(n);
      const TPortAccess access = gProbe ? gProbe(path) : ProbeDevice(path);
      usable = access != TPortAccess::Denied;
      if (!usable) skipped_.push_back(PortAccessText(n, path, access));
    } catch (const EOpenComm&) {
    } catch (const EInOutError&) {
    }
    if (usable) {
      addItem(QString::fromUtf8(kDirect) + QString::number(n));
      setItemData(count() - 1, kCom, kKindRole);
      setItemData(count() - 1, n, kNumberRole);
    }
    QCoreApplication::processEvents();
  }
}

void TZcPortCombo::UpdateSelection() {
  const int i = currentIndex();
  DeviceName = currentText().toStdString();
  // "Direkt an COM3" holds kCom and 3, giving tmOff and 3; a line, the no-modem entry and an empty
  // list all give tmAuto and 0.
  if (i >= 0 && itemData(i, kKindRole).toInt() == kCom) {
    TapiMode = tmOff;
    ComNumber = static_cast<std::uint16_t>(itemData(i, kNumberRole).toInt());
  } else {
    TapiMode = tmAuto;
    ComNumber = 0;
  }
}

TPortChoice TZcPortCombo::Choice() const {
  TPortChoice c;
  const int i = currentIndex();
  // Taken from the entry's kind, since mode and number are the same for a line and for no modem.
  c.none = i < 0 || itemData(i, kKindRole).toInt() == kNone;
  c.mode = TapiMode;
  c.comNumber = ComNumber;
  c.device = DeviceName;
  return c;
}

}  // namespace zc::setup
