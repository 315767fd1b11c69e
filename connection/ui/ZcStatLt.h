// The lamps of the main window's lamp row: a lamp widget, the set of eight
// lamps, and the controller that drives them from a port component's status
// and timer triggers (CTS, DSR, DCD and RING follow the lines; ERROR and
// BREAK light for a while; RXD and TXD while data moves). GUI thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "connection/ZcComPort.h"
#include "connection/ZcComponent.h"

namespace zc {

class TZcCustomStatusLight : public QWidget {
 public:
  explicit TZcCustomStatusLight(QWidget* parent = nullptr);

  // Two lamp images side by side: the left half lit, the right half not lit.
  // With a glyph the lamp is always half its width by its height.
  const QPixmap& Glyph() const { return glyph_; }
  void SetGlyph(const QPixmap& glyph);
  bool Lit() const { return lit_; }
  void SetLit(bool lit);
  QColor LitColor() const { return litColor_; }
  void SetLitColor(const QColor& c);
  QColor NotLitColor() const { return notLitColor_; }
  void SetNotLitColor(const QColor& c);
  void SetBounds(int x, int y, int w, int h);
  void Loaded();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void FitGlyph();

  QPixmap glyph_;
  bool hasGlyph_ = false;
  bool lit_ = false;
  QColor litColor_{255, 0, 0};
  QColor notLitColor_{0, 128, 0};
};

class TZcStatusLight : public TZcCustomStatusLight {
 public:
  using TZcCustomStatusLight::TZcCustomStatusLight;
};

// The eight lamps a controller drives; each may be none. A lamp that is
// destroyed drops out by itself.
struct TLightSet {
  QPointer<TZcCustomStatusLight> CTSLight, DSRLight, DCDLight, RINGLight, TXDLight, RXDLight, ERRORLight,
      BREAKLight;
};

class TZcCustomSLController : public TZcComponent {
 public:
  explicit TZcCustomSLController(TZcComponent* owner = nullptr);
  ~TZcCustomSLController() override;

  TZcCustomComPort* ComPort() const { return comPort_; }
  void SetComPort(TZcCustomComPort* port);
  bool Monitoring() const { return monitoring_; }
  void SetMonitoring(bool on);
  TLightSet& Lights() { return lights_; }
  void SetLights(const TLightSet& lights) { lights_ = lights; }

  // Ticks of the port's timer triggers.
  std::int32_t ErrorOffTimeout = 36;
  std::int32_t BreakOffTimeout = 36;
  std::int32_t RXDOffTimeout = 1;
  std::int32_t TXDOffTimeout = 1;
  std::int32_t RingOffTimeout = 8;

  void Loaded() override;

 protected:
  void Notification(TZcComponent* component, TOperation operation) override;

 private:
  void PortOpenClose(TZcCustomComPort* sender, bool opening);
  void StartMonitoring();
  void StopMonitoring();
  void InstallTriggers();
  void RemoveTriggers();
  void StatusHook(std::uint16_t handle);
  void TimerHook(std::uint16_t handle);
  void AvailHook();
  void Attach(TZcCustomComPort* port);
  void Detach();

  TZcCustomComPort* comPort_ = nullptr;
  bool monitoring_ = false;
  bool pending_ = false;
  TLightSet lights_;
  THookToken availToken_ = 0, statusToken_ = 0, timerToken_ = 0, userToken_ = 0;
  std::uint16_t modemMask_ = 0;
  std::uint16_t modemTrigger_ = 0, errorTrigger_ = 0, breakTrigger_ = 0, errorOffTimer_ = 0, breakOffTimer_ = 0,
                rxdOffTimer_ = 0, txdTrigger_ = 0, txdOffTimer_ = 0, ringOffTimer_ = 0;
};

class TZcSLController : public TZcCustomSLController {
 public:
  using TZcCustomSLController::TZcCustomSLController;
};

}  // namespace zc
