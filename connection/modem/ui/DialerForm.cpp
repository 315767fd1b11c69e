/*
 * Runs a modem dialer behind a modal status dialog and tells the caller whether a connection came
 * about. Execute checks the modem and its port, builds a form and a dialer for this one call and
 * copies its settings into the dialer. Run hooks the dialer's events to the status lines, starts
 * the dial from a timer and stays in exec() until an event or a button calls done(). It then stops
 * the dialer, and only after that removes the handlers, which point into the form.
 */
#include "connection/modem/ui/DialerForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "connection/ZcErrors.h"
#include "connection/ZcExceptions.h"
#include "connection/ui/MessageBox.h"
#include "platform/Guard.h"

namespace zc {

namespace {

const char* const kTextNextAttempt = "Naechster anwahlversuch . . .";                          // 13101
const char* const kTextWait = "Warte . . .";                                                  // 13102
const char* const kTextRedial = "Wartezeit erreicht, Neuanwahl . . .";                        // 13103
const char* const kTextDialing = "Wähle . . .";                                               // 13104
const char* const kTextConnected = "Verbindung hergestellt!";                                 // 13105
const char* const kTextSpeed = "CONNECT mit %1 BPS";                                          // 13106
const char* const kTextVoice = "Connect Resultat: Andere Seite kein Modem (VOICE)";           // 13107
const char* const kTextError = "Connect Resultat: Modem meldete Fehler (ERROR)";              // 13108
const char* const kTextNoCarrier = "Connect Resultat: Keine Verbindung hergestellt";          // 13109
const char* const kTextBusy = "Connect Resultat: Besetzt (BUSY)";                             // 13110
const char* const kTextNoDialTone = "Connect Resultat: Kein Wählton/Freizeichen";             // 13111
const char* const kTextTimeout = "Anwahlversuch: Timeout";                                    // 13112
constexpr int kStartDelayMs = 4 * 55;

// The number follows after a space: "Warte . . ." with 30 gives "Warte . . . 30".
QString WithNumber(const char* text, std::int64_t n) { return QString::fromUtf8(text) + " " + QString::number(n); }

}  // namespace

TDialerForm::TDialerForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Anwahlstatus");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* group = new QGroupBox(this);
  // The status lines one under the other, a text line high each: the box
  // holds them, not space between them.
  auto* lines = new QVBoxLayout(group);
  lines->setSpacing(1);
  for (auto& l : lines_) {
    l = new QLabel(group);
    l->setMinimumWidth(340);
    // The fixed height keeps a row for labels that are still empty, so the box does not grow as
    // lines arrive.
    l->setFixedHeight(l->fontMetrics().height() + 2);
    lines->addWidget(l);
  }
  lines->addStretch();
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(name);
    // Without auto-default, Enter goes to the dialog's default button, Abbruch, even while another
    // button has the focus.
    b->setAutoDefault(false);
    return b;
  };
  CycleBtn = button("CycleBtn", "&Nächster Versuch");
  ExtendBtn = button("ExtendBtn", "&Mehr Zeit");
  AbortBtn = button("AbortBtn", "Abbruch");
  AbortBtn->setDefault(true);
  connect(CycleBtn, &QPushButton::clicked, this, [this] {
    RunGuarded(this, [this] {
      if (!dialer_) return;
      // During a wait the last line is the countdown, which OnRedial overwrites, so no extra line
      // is added then.
      if (!dialer_->Waiting()) AddLine(QString::fromUtf8(kTextNextAttempt));
      dialer_->CycleDial();
    });
  });
  connect(ExtendBtn, &QPushButton::clicked, this, [this] {
    RunGuarded(this, [this] {
      if (dialer_) dialer_->ExtendTime(5);
    });
  });
  connect(AbortBtn, &QPushButton::clicked, this, [this] {
    // Before the first dial (the form's start delay) there is no cycle to
    // end, only the form to close.
    if (dialer_ && dialer_->IsDialing()) platform::Guarded("dialer", [&] { dialer_->AbortDial(); });
    done(mrDialerAbort);
  });
  auto* buttons = new QHBoxLayout;
  for (auto* b : {CycleBtn, ExtendBtn, AbortBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
}

QStringList TDialerForm::Lines() const {
  QStringList out;
  for (const auto* l : lines_) out << l->text();
  return out;
}

// used_ counts the filled lines. When all kLines are taken, each text moves up one label, the top
// one is lost and the new text goes into the last label.
void TDialerForm::AddLine(const QString& text) {
  if (++used_ > kLines) {
    for (int i = 0; i + 1 < kLines; ++i) lines_[i]->setText(lines_[i + 1]->text());
    used_ = kLines;
  }
  lines_[used_ - 1]->setText(text);
}

// Overwrites the newest line, which makes countdowns tick in place. With nothing written yet it
// claims the first line, as the index would otherwise be -1.
void TDialerForm::ReplaceLine(const QString& text) {
  if (used_ == 0) used_ = 1;
  lines_[used_ - 1]->setText(text);
}

// A failure closes the form only if the dialer's result already stands at drFailed; otherwise the
// reason is added as a line and the dialog stays open.
void TDialerForm::Failed(const char* text) {
  if (dialer_ && dialer_->Result() == drFailed)
    done(mrDialerAbort);
  else
    AddLine(QString::fromUtf8(text));
}

// The handlers capture this form, so they must be removed by Unbind before the form goes away.
// OnDialing adds a line with the full dial timeout and OnDialCount rewrites it: "Wähle . . . 60"
// becomes "Wähle . . . 59".
void TDialerForm::Bind(TZcCustomModemDialer& d) {
  dialer_ = &d;
  d.OnCycleWait = [this](TZcCustomModemDialer* s) { AddLine(WithNumber(kTextWait, s->RetrySecs)); };
  d.OnWaitTick = [this](TZcCustomModemDialer*, std::int32_t left) { ReplaceLine(WithNumber(kTextWait, left)); };
  d.OnRedial = [this](TZcCustomModemDialer*) { ReplaceLine(QString::fromUtf8(kTextRedial)); };
  d.OnDialing = [this](TZcCustomModemDialer* s) {
    AddLine(WithNumber(kTextDialing, s->Modem() ? s->Modem()->DialTimeout() : 0));
  };
  d.OnConnect = [this](TZcCustomModemDialer*) { AddLine(QString::fromUtf8(kTextConnected)); };
  d.OnDialCount = [this](TZcCustomModemDialer*, std::int32_t r) { ReplaceLine(WithNumber(kTextDialing, r)); };
  d.OnLineSpeed = [this](TZcCustomModemDialer*, std::int32_t speed) {
    AddLine(QString::fromUtf8(kTextSpeed).arg(speed));
  };
  d.OnBusy = [this](TZcCustomModemDialer*) { Failed(kTextBusy); };
  d.OnVoice = [this](TZcCustomModemDialer*) { Failed(kTextVoice); };
  d.OnError = [this](TZcCustomModemDialer*) { Failed(kTextError); };
  d.OnNoCarrier = [this](TZcCustomModemDialer*) { Failed(kTextNoCarrier); };
  d.OnNoDialTone = [this](TZcCustomModemDialer*) { Failed(kTextNoDialTone); };
  d.OnTimedOut = [this](TZcCustomModemDialer*) { ReplaceLine(QString::fromUtf8(kTextTimeout)); };
  d.OnConnected = [this](TZcCustomModemDialer*) { done(mrDialerOk); };
  d.OnAttemptsExhausted = [this](TZcCustomModemDialer*) { done(mrDialerAbort); };
  d.OnDialRefused = [this](TZcCustomModemDialer*, std::exception_ptr why) { refused_ = why; };
}

// The handlers are cleared in three groups because each chained assignment needs a single handler
// signature.
void TDialerForm::Unbind(TZcCustomModemDialer& d) {
  d.OnCycleWait = d.OnRedial = d.OnNextAttempt = d.OnDialing = d.OnConnect = d.OnBusy = d.OnVoice = d.OnError =
      d.OnNoCarrier = d.OnNoDialTone = d.OnTimedOut = d.OnConnected = d.OnAttemptsExhausted = nullptr;
  d.OnWaitTick = d.OnDialCount = d.OnLineSpeed = nullptr;
  d.OnDialRefused = nullptr;
  dialer_ = nullptr;
}

int TDialerForm::Run(TZcCustomModemDialer& dialer) {
  for (auto* l : lines_) l->clear();
  used_ = 0;
  refused_ = nullptr;
  Bind(dialer);
  // The dialer starts once the form is up.
  QTimer::singleShot(kStartDelayMs, this, [this] {
    // Unbind clears dialer_, so a timer that fires after Run has ended starts nothing.
    if (!dialer_) return;
    try {
      dialer_->Dial();
    } catch (const std::exception& e) {
      // The exception is caught here because it must not pass through Qt's event loop; done() then
      // ends the exec() that Run waits in.
      ShowException(this, e);
      done(mrDialerAbort);
    }
  });
  int result = exec();
  dialer.StopDialing();
  Unbind(dialer);
  // Told once the form is down: the box does not hold up the port's timer
  // delivery the refusal came in.
  if (refused_) {
    try {
      std::rethrow_exception(refused_);
    } catch (const std::exception& e) {
      // The form is already hidden, so its parent owns the message box.
      ShowException(parentWidget(), e);
    } catch (...) {
    }
  }
  return result;
}

// Takes the first modem among the owner's components; the loop ends once modem_ is set.
TZcDialerDialog::TZcDialerDialog(TZcComponent* owner) : TZcComponent(owner) {
  if (owner)
    for (int i = 0; i < owner->ComponentCount() && !modem_; ++i)
      modem_ = dynamic_cast<TZcCustomModem*>(owner->Components(i));
}

// Drops the pointer when the modem is removed, so it cannot dangle. A newly inserted modem is
// taken only while none is set.
void TZcDialerDialog::Notification(TZcComponent* component, TOperation operation) {
  TZcComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == modem_) modem_ = nullptr;
  if (operation == TOperation::opInsert && !modem_)
    if (auto* m = dynamic_cast<TZcCustomModem*>(component)) modem_ = m;
}

bool TZcDialerDialog::Execute(QWidget* parent) {
  if (!modem_) throw EModemNotAssigned(ecModemNotAssigned);
  if (!modem_->ComPort()) throw EPortNotAssigned(ecPortNotAssigned);
  TDialerForm form(parent);
  TZcCustomModemDialer dialer;
  dialer.SetModem(modem_);
  // Assigning through the base reference copies just the TDialerSettings part of this component.
  static_cast<TDialerSettings&>(dialer) = *this;
  form.Run(dialer);
  // The answer comes from the dialer's result, not from the dialog code Run returns.
  return dialer.Result() == drConnected;
}

}  // namespace zc
