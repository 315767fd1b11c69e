/*
 * Answers a host that speaks B+ until it asks for a transfer, then hands the line to the protocol
 * component. XferBPlus arms data triggers on the port and points them at one Watch; from then on
 * the work arrives as messages in Handle. A DLE puts the watcher into packet mode, where RunData
 * feeds the component until the packet is done and then starts the transfer, ends on a refusal or
 * looks for the next DLE. Before the component takes over the line, Stop removes the triggers and
 * the handler.
 */
#include "tests/tools/zc-xfer/XferBPlus.h"

#include <cstdio>
#include <memory>

#include "connection/port/ZcPort.h"
#include "platform/Messages.h"
#include "transfer/bplus/BPlusPackets.h"

using namespace zc;

namespace {

constexpr std::uint32_t kStartMsg = platform::WM_USER + 1;

struct Watch {
  TZcProtocol* protocol = nullptr;
  int port = 0;
  bool send = false;
  platform::MsgHandle sink = 0;
  // Trigger handles. Zero or less means not armed, which is tested before a trigger is removed or
  // put back.
  int enq = 0, dle = 0, esci = 0;
  // True from a DLE until its packet is done; arriving bytes then go to RunData instead of being
  // dropped.
  bool active = false;
  std::uint16_t timer = 0;
  bool upload = false;

  // Peeks from position 1, the next byte to be read, and takes nothing out of the buffer.
  bool DleWaiting() const {
    std::uint16_t n = InBuffUsed(port);
    for (std::uint16_t i = 1; i <= n; ++i) {
      char c = 0;
      if (PeekChar(port, c, i) == 0 && c == 0x10) return true;
    }
    return false;
  }
  void StartPacket() {
    active = true;
    protocol->ProcessDLE(timer);
  }
  // arrived is false when the packet timer fired instead of data coming in. A return with done
  // still false leaves active set, so the next message goes on with the same packet.
  void RunData(bool arrived) {
    for (;;) {
      bool done = false, start = false, up = false;
      protocol->ProcessBPlusData(arrived, done, start, up);
      if (!done) return;
      if (start) {
        // At once, inside this delivery: bytes the host sends next belong
        // to the transfer, not to the screen.
        active = false;
        upload = up;
        Handle(kStartMsg, 0, 0);
        return;
      }
      if (TBPlusData* b = dynamic_cast<TBPlusData*>(protocol->Data().Engine.get()); b && b->BAborting) {
        // The request was refused with a failure packet: this transfer is over.
        active = false;
        Stop();
        int code = protocol->Data().LastError;
        if (protocol->OnProtocolFinish) protocol->OnProtocolFinish(*protocol, code ? code : ecFileRejected);
        return;
      }
      if (DleWaiting()) {
        StartPacket();
        arrived = true;
        continue;
      }
      // The trigger goes back first, so a DLE is either waiting now or fires it.
      if (dle <= 0) dle = AddDataTrigger(port, "\x10", 1, false);
      if (DleWaiting()) {
        RemoveTrigger(port, static_cast<std::uint16_t>(dle));
        dle = 0;
        StartPacket();
        arrived = true;
        continue;
      }
      active = false;
      return;
    }
  }
  platform::MsgResult Handle(std::uint32_t msg, platform::WParam w, platform::LParam) {
    try {
      if (msg == kStartMsg) {
        // The watcher lets go first, so that it does not take bytes meant for the transfer started
        // below.
        Stop();
        if (upload != send) {
          std::fprintf(stderr, "zc-xfer: the host asked for the other direction\n");
          std::exit(1);
        }
        if (upload) protocol->StartTransmit();
        else protocol->StartReceive();
        return 0;
      }
      if (msg == msgTriggerData) {
        auto h = static_cast<int>(w);
        if (h == enq) {
          protocol->ProcessENQ();
          if (DleWaiting()) StartPacket();
        } else if (h == esci) {
          protocol->ProcessESCI(80, 25);
        } else if (h == dle) {
          // The trigger stays off while the packet is read; RunData arms it again afterwards.
          RemoveTrigger(port, static_cast<std::uint16_t>(dle));
          dle = 0;
          StartPacket();
        }
      } else if (msg == msgTriggerAvail) {
        if (!active) {
          // The terminal's screen: what is not B+ is shown, here dropped, up
          // to a DLE that came while its trigger was being put back.
          for (std::uint16_t i = 0; i < static_cast<std::uint16_t>(w); ++i) {
            char c = 0;
            if (PeekChar(port, c, 1) != 0) break;
            if (c == 0x10) {
              if (dle > 0) RemoveTrigger(port, static_cast<std::uint16_t>(dle));
              dle = 0;
              StartPacket();
              RunData(true);
              break;
            }
            GetChar(port, c);
          }
        } else {
          RunData(true);
        }
      } else if (msg == msgTriggerTimer && active && w == timer) {
        RunData(false);
      }
    } catch (const std::exception& e) {
      // A failure ends the packet, not the wait: the input is dropped and the DLE trigger armed
      // again, so the host can retry.
      std::fprintf(stderr, "zc-xfer: B+: %s\n", e.what());
      FlushInBuffer(port);
      active = false;
      if (dle <= 0) dle = AddDataTrigger(port, "\x10", 1, false);
    }
    return 0;
  }
  void Stop() {
    for (int* t : {&enq, &dle, &esci})
      if (*t > 0) {
        RemoveTrigger(port, static_cast<std::uint16_t>(*t));
        *t = 0;
      }
    DeregisterTriggerHandler(port, sink, nullptr);
  }
};

}  // namespace

void XferBPlus(TZcProtocol& protocol, int port, bool send) {
  static std::unique_ptr<Watch> watch;  // lives for the program's one transfer
  watch = std::make_unique<Watch>();
  Watch* w = watch.get();
  w->protocol = &protocol;
  w->port = port;
  w->send = send;
  w->sink = platform::RegisterSink(
      [w](std::uint32_t msg, platform::WParam wp, platform::LParam lp) { return w->Handle(msg, wp, lp); });
  SetTriggerLength(port, 1);
  w->enq = AddDataTrigger(port, "\x05", 1, false);
  w->dle = AddDataTrigger(port, "\x10", 1, false);
  // The hex escape ends at I, which is no hex digit, so this is ESC and I, the two bytes the
  // length states.
  w->esci = AddDataTrigger(port, "\x1bI", 2, false);
  RegisterTriggerHandler(port, w->sink, nullptr, true);
}
