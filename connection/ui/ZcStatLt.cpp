/*
 * Paints a two-state lamp and switches eight of them from the events of one serial port. The
 * controller registers an open/close callback while attached, and adds hooks and triggers only
 * while monitoring on an open port. StatusHook and AvailHook light lamps and start off-timers;
 * TimerHook puts the lamps out and arms their source again. A handle or token of 0 means "none"
 * throughout, so setup and teardown can work on a partly filled set.
 */
#include "connection/ui/ZcStatLt.h"

#include <QBitmap>
#include <QPainter>

#include "connection/port/DeviceLayer.h"
#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/port/ZcPort.h"

namespace zc {

// ---- the lamp ----

TZcCustomStatusLight::TZcCustomStatusLight(QWidget* parent) : QWidget(parent) { resize(13, 13); }

// Each half of the glyph is one lamp, so a 26 x 13 glyph fixes the widget at 13 x 13. Without a
// glyph the limits left by an earlier setFixedSize are lifted; otherwise the lamp could not be
// resized again.
void TZcCustomStatusLight::FitGlyph() {
  if (hasGlyph_)
    setFixedSize(glyph_.width() / 2, glyph_.height());
  else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TZcCustomStatusLight::SetGlyph(const QPixmap& glyph) {
  glyph_ = glyph;
  hasGlyph_ = !glyph_.isNull();
  FitGlyph();
  update();
}

void TZcCustomStatusLight::Loaded() {
  hasGlyph_ = !glyph_.isNull();
  FitGlyph();
}

// With a glyph only the position is taken from the caller; width and height are replaced by those
// of one lamp image.
void TZcCustomStatusLight::SetBounds(int x, int y, int w, int h) {
  if (hasGlyph_) {
    w = glyph_.width() / 2;
    h = glyph_.height();
  }
  setGeometry(x, y, w, h);
}

void TZcCustomStatusLight::SetLit(bool lit) {
  if (lit == lit_) return;
  lit_ = lit;
  update();
}

void TZcCustomStatusLight::SetLitColor(const QColor& c) {
  if (c == litColor_) return;
  litColor_ = c;
  // A new colour needs a repaint only if it is the one on show: the lamp must be lit and have no
  // glyph.
  if (lit_ && !hasGlyph_) update();
}

void TZcCustomStatusLight::SetNotLitColor(const QColor& c) {
  if (c == notLitColor_) return;
  notLitColor_ = c;
  if (!lit_ && !hasGlyph_) update();
}

void TZcCustomStatusLight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  if (hasGlyph_) {
    QColor back = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
    p.fillRect(rect(), back);
    const int half = glyph_.width() / 2;
    // For a glyph 26 wide, half is 13: a lit lamp copies columns 0 to 12, an unlit one columns 13
    // to 25.
    QPixmap part = glyph_.copy(lit_ ? 0 : half, 0, half, glyph_.height());
    // The colour of the pixel at (1, 1) is transparent.
    QColor key = glyph_.toImage().pixelColor(1, 1);
    // The key colour is read from the whole glyph, not from the copied part, so the unlit image
    // must use the same background colour as the lit one.
    part.setMask(part.createMaskFromColor(key, Qt::MaskInColor));
    p.drawPixmap(0, 0, part);
    return;
  }
  p.fillRect(rect(), lit_ ? litColor_ : notLitColor_);
  p.setPen(Qt::white);
  p.drawLine(0, 0, w - 1, 0);
  p.drawLine(0, 0, 0, h - 1);
  // The grey edges come after the white ones and so own the two corners they share with them.
  p.setPen(QColor(128, 128, 128));
  p.drawLine(w - 1, 0, w - 1, h - 1);
  p.drawLine(0, h - 1, w - 1, h - 1);
}

// ---- the controller ----

namespace {
// A lamp that is not set or already destroyed is skipped, so callers need not test for it.
void Light(const QPointer<TZcCustomStatusLight>& lamp, bool on) {
  if (lamp) lamp->SetLit(on);
}
bool IsLit(const QPointer<TZcCustomStatusLight>& lamp) { return lamp && lamp->Lit(); }
}  // namespace

TZcCustomSLController::TZcCustomSLController(TZcComponent* owner) : TZcComponent(owner) {
  if (owner) {
    TZcCustomComPort* port = nullptr;
    // The first port among the owner's components is taken; if there is none, Notification can
    // attach one that is inserted later.
    for (int i = 0; i < owner->ComponentCount() && !port; ++i) port = dynamic_cast<TZcCustomComPort*>(owner->Components(i));
    Attach(port);
  }
}

TZcCustomSLController::~TZcCustomSLController() {
  if (comPort_) {
    // The hooks and the callback capture this, so they must be gone from the port before the
    // controller is.
    StopMonitoring();
    Detach();
  }
}

void TZcCustomSLController::Attach(TZcCustomComPort* port) {
  Link(comPort_, port);
  if (!comPort_) return;
  userToken_ = comPort_->RegisterUserCallback([this](TZcCustomComPort* sender, bool opening) {
    PortOpenClose(sender, opening);
  });
}

void TZcCustomSLController::Detach() {
  if (!comPort_) return;
  if (userToken_) comPort_->DeregisterUserCallback(userToken_);
  userToken_ = 0;
  Link(comPort_, nullptr);
}

void TZcCustomSLController::Loaded() {
  TZcComponent::Loaded();
  // A port that is linked but has no callback token would never report opening or closing, so it
  // is attached again.
  if (comPort_ && !userToken_) Attach(comPort_);
}

void TZcCustomSLController::SetComPort(TZcCustomComPort* port) {
  if (port == comPort_) return;
  // Read before StopMonitoring, which clears monitoring_. A wish still waiting for the old port to
  // open counts too, and SetMonitoring carries it over: it starts at once on an open port and
  // waits on a closed one.
  bool was = monitoring_ || pending_;
  if (comPort_) {
    StopMonitoring();
    Detach();
  }
  monitoring_ = pending_ = false;
  Attach(port);
  if (was && comPort_) SetMonitoring(true);
}

void TZcCustomSLController::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (Unlink(comPort_, component, operation)) {
    // The port is going: its hooks and triggers go with it.
    monitoring_ = pending_ = false;
    // The handles are only forgotten here, with no Unhook or RemoveTrigger, as the link to the
    // port has just been dropped.
    availToken_ = statusToken_ = timerToken_ = userToken_ = 0;
    modemTrigger_ = errorTrigger_ = breakTrigger_ = errorOffTimer_ = breakOffTimer_ = rxdOffTimer_ = txdTrigger_ =
        txdOffTimer_ = ringOffTimer_ = 0;
  } else if (operation == TOperation::opInsert && !comPort_) {
    if (auto* port = dynamic_cast<TZcCustomComPort*>(component)) Attach(port);
  }
}

void TZcCustomSLController::PortOpenClose(TZcCustomComPort*, bool opening) {
  if (IsDesigning()) return;
  if (!opening) {
    // Saved before StopMonitoring clears it, so that the next opening resumes the monitoring that
    // this closing ends.
    pending_ = monitoring_;
    StopMonitoring();
  } else if (pending_) {
    pending_ = false;
    StartMonitoring();
  }
}

void TZcCustomSLController::SetMonitoring(bool on) {
  if (IsDesigning() || IsLoading() || on == monitoring_) return;
  if (!comPort_) {
    CheckException(this, ecPortNotAssigned);
    return;
  }
  if (!comPort_->Open()) {
    // On a closed port the request is only noted, and Monitoring() stays false until PortOpenClose
    // sees the port open.
    pending_ = on;
    return;
  }
  if (on)
    StartMonitoring();
  else
    StopMonitoring();
}

void TZcCustomSLController::StartMonitoring() {
  if (monitoring_ || !comPort_) return;
  // The RXD lamp only needs to know that data came; the line need not wait for it.
  availToken_ = comPort_->HookTriggerAvail([this](TZcCustomComPort*, std::uint16_t) { AvailHook(); }, false);
  statusToken_ = comPort_->HookTriggerStatus([this](TZcCustomComPort*, std::uint16_t h) { StatusHook(h); });
  timerToken_ = comPort_->HookTriggerTimer([this](TZcCustomComPort*, std::uint16_t h) { TimerHook(h); });
  // InstallTriggers removes its own triggers when it fails; the three hooks are undone here, so a
  // failed start leaves nothing behind on the port and monitoring_ false.
  try {
    InstallTriggers();
  } catch (...) {
    comPort_->Unhook(availToken_);
    comPort_->Unhook(statusToken_);
    comPort_->Unhook(timerToken_);
    availToken_ = statusToken_ = timerToken_ = 0;
    throw;
  }
  monitoring_ = true;
  for (auto* lamp : {&lights_.CTSLight, &lights_.DSRLight, &lights_.DCDLight, &lights_.RINGLight, &lights_.TXDLight,
                     &lights_.RXDLight, &lights_.ERRORLight, &lights_.BREAKLight})
    Light(*lamp, false);
  // The line lamps show the present levels at once instead of waiting for the first change.
  Light(lights_.CTSLight, comPort_->GetCTS());
  Light(lights_.DSRLight, comPort_->GetDSR());
  Light(lights_.DCDLight, comPort_->GetDCD());
}

// The lamps keep their last state; the next StartMonitoring puts them out.
void TZcCustomSLController::StopMonitoring() {
  if (!monitoring_ || !comPort_) {
    monitoring_ = false;
    return;
  }
  comPort_->Unhook(availToken_);
  comPort_->Unhook(statusToken_);
  comPort_->Unhook(timerToken_);
  availToken_ = statusToken_ = timerToken_ = 0;
  RemoveTriggers();
  monitoring_ = false;
}

// Triggers are added only for lamps present at this moment, so a lamp put into an empty place
// later takes effect at the next start. CTS, DSR, DCD and RING share one modem trigger: with only
// CTS and RING set, the mask is msCtsOn | 0x04. RXD gets just a timer, because AvailHook lights
// it.
void TZcCustomSLController::InstallTriggers() {
  TZcCustomComPort& port = *comPort_;
  auto add = [](int h) { return static_cast<std::uint16_t>(h); };
  try {
    modemMask_ = 0;
    if (lights_.CTSLight) modemMask_ |= msCtsOn;
    if (lights_.DSRLight) modemMask_ |= msDsrOn;
    if (lights_.DCDLight) modemMask_ |= msDcdOn;
    if (lights_.RINGLight) modemMask_ |= 0x04;  // the ring-seen bit
    if (modemMask_) {
      modemTrigger_ = add(port.AddStatusTrigger(stModem));
      port.SetStatusTrigger(modemTrigger_, modemMask_, true);
      if (lights_.RINGLight) ringOffTimer_ = add(port.AddTimerTrigger());
    }
    if (lights_.ERRORLight) {
      errorTrigger_ = add(port.AddStatusTrigger(stLine));
      port.SetStatusTrigger(errorTrigger_, lsOverrun | lsParity | lsFraming, true);
      errorOffTimer_ = add(port.AddTimerTrigger());
    }
    if (lights_.BREAKLight) {
      breakTrigger_ = add(port.AddStatusTrigger(stLine));
      port.SetStatusTrigger(breakTrigger_, lsBreak, true);
      breakOffTimer_ = add(port.AddTimerTrigger());
    }
    if (lights_.RXDLight) rxdOffTimer_ = add(port.AddTimerTrigger());
    if (lights_.TXDLight) {
      txdTrigger_ = add(port.AddStatusTrigger(stOutSent));
      port.SetStatusTrigger(txdTrigger_, 0, true);
      txdOffTimer_ = add(port.AddTimerTrigger());
    }
  } catch (...) {
    modemMask_ = 0;
    // Handles not yet assigned are 0 and are skipped, so this works wherever the throw came.
    RemoveTriggers();
    throw;
  }
}

void TZcCustomSLController::RemoveTriggers() {
  for (std::uint16_t* h : {&modemTrigger_, &errorTrigger_, &breakTrigger_, &errorOffTimer_, &breakOffTimer_,
                           &rxdOffTimer_, &txdTrigger_, &txdOffTimer_, &ringOffTimer_}) {
    if (*h && comPort_) comPort_->RemoveTrigger(*h);
    *h = 0;
  }
}

void TZcCustomSLController::StatusHook(std::uint16_t h) {
  // An absent trigger also has handle 0, so a zero handle would match the wrong branch below.
  if (!monitoring_ || !h) return;
  TZcCustomComPort& port = *comPort_;
  if (h == modemTrigger_) {
    Light(lights_.DCDLight, port.GetDCD());
    Light(lights_.CTSLight, port.GetCTS());
    Light(lights_.DSRLight, port.GetDSR());
    // A RING lamp that is already lit does not restart its timer, so it goes out RingOffTimeout
    // ticks after it was lit.
    if (port.GetDeltaRI() && lights_.RINGLight && !lights_.RINGLight->Lit()) {
      Light(lights_.RINGLight, true);
      port.SetTimerTrigger(ringOffTimer_, RingOffTimeout, true);
    }
    // Armed again at once because these lamps follow the lines. The error, break and sent triggers
    // stay as they are until TimerHook puts their lamp out.
    port.SetStatusTrigger(modemTrigger_, modemMask_, true);
  } else if (h == errorTrigger_) {
    Light(lights_.ERRORLight, true);
    port.SetTimerTrigger(errorOffTimer_, ErrorOffTimeout, true);
    port.GetLineError();
  } else if (h == breakTrigger_) {
    Light(lights_.BREAKLight, true);
    port.SetTimerTrigger(breakOffTimer_, BreakOffTimeout, true);
    port.GetLineBreak();
  } else if (h == txdTrigger_) {
    Light(lights_.TXDLight, true);
    port.SetTimerTrigger(txdOffTimer_, TXDOffTimeout, true);
  }
}

void TZcCustomSLController::TimerHook(std::uint16_t h) {
  if (!monitoring_ || !h) return;
  TZcCustomComPort& port = *comPort_;
  if (h == errorOffTimer_) {
    Light(lights_.ERRORLight, false);
    port.SetStatusTrigger(errorTrigger_, lsOverrun | lsParity | lsFraming, true);
  } else if (h == breakOffTimer_) {
    Light(lights_.BREAKLight, false);
    port.SetStatusTrigger(breakTrigger_, lsBreak, true);
  } else if (h == rxdOffTimer_) {
    // Unread bytes keep the lamp lit: the timer runs again, and only an empty buffer puts the lamp
    // out and turns the avail hook, switched off by AvailHook, back on.
    if (port.InBuffUsed() > 0) {
      port.SetTimerTrigger(rxdOffTimer_, RXDOffTimeout, true);
    } else {
      Light(lights_.RXDLight, false);
      port.SetHookActive(availToken_, true);
    }
  } else if (h == txdOffTimer_) {
    // The same for sending: the trigger is armed again only once the output buffer has drained.
    if (port.OutBuffUsed() > 0) {
      port.SetTimerTrigger(txdOffTimer_, TXDOffTimeout, true);
    } else {
      Light(lights_.TXDLight, false);
      port.SetStatusTrigger(txdTrigger_, 0, true);
    }
  } else if (h == ringOffTimer_) {
    // Nothing to arm here, as StatusHook has already set the modem trigger again.
    Light(lights_.RINGLight, false);
  }
}

void TZcCustomSLController::AvailHook() {
  if (!monitoring_ || !lights_.RXDLight || IsLit(lights_.RXDLight)) return;
  Light(lights_.RXDLight, true);
  comPort_->SetTimerTrigger(rxdOffTimer_, RXDOffTimeout, true);
  // A lit lamp has nothing to do with more data until its timer puts it out.
  comPort_->SetHookActive(availToken_, false);
}

}  // namespace zc
