// The B+ download machine: the host's packets taken, acknowledged and written
// to the file, a refused resume started afresh.
#include "transfer/bplus/BPlusInternal.h"
#include "transfer/bplus/BPlusPackets.h"

namespace zc {
namespace {

// The current state sits in BState, a field that BPlusTransmit numbers by its own list, so a value
// means something only to the machine whose prepare procedure set it.
enum : std::uint8_t {
  BrStart, BrWaitDle, BrWaitB, BrGetPacket, BrGotPacket, BrTimeout, BrError, BrWaitErrorAck, BrFinish, BrDone
};

}  // namespace

namespace bplus_internal {

// Runs the download as far as the waiting bytes allow. Leaving the switch by break goes round
// again with the new state, return 0 waits for the next trigger, and 1 means the machine has
// ended. A normal data packet goes BrWaitDle, BrWaitB, BrGetPacket, BrGotPacket and back to
// BrWaitDle.
std::uint16_t BPlusReceive(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  TBPlusData& b = BPlus(P);
  if (b.BState == BrDone) return 1;
  trigger = FrameTriggerHandle(P, msg, trigger);
  Frame(P, msg, trigger, BrWaitErrorAck, BrFinish, BrError);
  // Worked out once for the whole call, so it stays true through later rounds. The waiting states
  // therefore read what is in the port first and take the time-out only when nothing is left to
  // read.
  const bool timedOut = trigger == P.TimeoutTrigger && msg == msgTriggerTimer;
  for (;;) {
    switch (b.BState) {
      case BrStart:
        P.BlockNumber = 0;
        P.ElapsedTicks = 0;
        P.BlockErrors = 0;
        P.TotalErrors = 0;
        if (P.StatusProc) P.StatusProc(P, soFirst);
        ++P.InProgress;
        ArmTimer(P, P.HandshakeWait);
        b.BSavedError = 0;
        b.BState = BrWaitDle;
        return 0;
      case BrWaitDle: {
        std::uint8_t c = 0;
        if (P.Port->GetChar(c) == 0) {
          if (c == kBpDLE) b.BState = BrWaitB;
          // The host did not hear our acknowledgement and asks for it again.
          else if (c == kBpENQ) BSendAck(P);
          break;
        }
        if (timedOut) {
          b.BState = BrTimeout;
          break;
        }
        return 0;
      }
      case BrWaitB: {
        std::uint8_t c = 0;
        if (P.Port->GetChar(c) == 0) {
          if (c == 'B') {
            b.BNakSent = false;
            // The packet must carry the number after the last one in BSeq. DLE and "B" are already
            // consumed here, so the packet receiver is started at step 2 and not at 0, the step
            // that stands for no packet under way.
            b.BExpected = BPlusIncSeq(b.BSeq);
            P.BlockErrors = 0;
            b.BPacketStep = 2;
            b.BState = BrGetPacket;
          } else {
            // DLE and a digit is the host's acknowledgement of our resume
            // request; DLE and anything else is a quoted byte of a packet
            // already refused (the rest of a damaged one): no new error, the
            // next DLE "B" starts its repeat.
            b.BState = BrWaitDle;
          }
          break;
        }
        if (timedOut) {
          b.BState = BrTimeout;
          break;
        }
        return 0;
      }
      case BrGetPacket: {
        TBPlusResult r = BGetPacket(P);
        if (r == TBPlusResult::Done) {
          P.BlockErrors = 0;
          P.ForceStatus = true;
          b.BState = BrGotPacket;
          break;
        }
        if (r == TBPlusResult::Failed || timedOut) {
          ArmTimer(P, P.HandshakeWait);
          b.BState = BrTimeout;
          break;
        }
        // Step 0 after an unfinished result means the receiver has dropped the packet. Any other
        // step is a packet cut off in the middle, which goes on from there at the next trigger.
        if (b.BPacketStep == 0) b.BState = BrWaitDle;  // a bad packet: wait for its repeat
        else return 0;
        break;
      }
      case BrGotPacket: {
        const TBPlusSlot& rx = b.BSlots[0];
        if (b.BRxType == 'F') {
          P.ProtocolStatus = psCancelRequested;
          P.ForceStatus = true;
          BSendAck(P);
          b.BState = BrFinish;
        } else if (b.BRxType == 'N') {
          // WriteProc answers true on failure. The acknowledgement follows the write, so the host
          // is never told that a block arrived which could not be stored; it gets a failure packet
          // instead.
          if (!P.WriteProc(P, rx.Buffer.data(), rx.Length)) {
            P.FileOffset += rx.Length;
            P.BytesTransferred += rx.Length;
            std::uint32_t left = P.BytesRemaining;
            // The count is unsigned, so it is held at 0: with 100 bytes left and a packet of 512,
            // a plain subtraction would wrap to a huge number.
            P.BytesRemaining = left > rx.Length ? left - rx.Length : 0;
            P.ElapsedTicks = TicksElapsed(P.ElapsedTimer);
            BSendAck(P);
            ArmTimer(P, P.HandshakeWait);
            b.BState = BrWaitDle;
          } else {
            BSendFailure(P, "EWrite failure");
            b.BState = BrError;
          }
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'C') {
          // The file is finished before the host gets its acknowledgement. BrFinish calls the same
          // procedure once more, so it has to bear a second call.
          P.FinishWriteProc(P);
          BSendAck(P);
          P.ProtocolStatus = psEndFile;
          b.BState = BrFinish;
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'I') {
          BSendAck(P);
          std::uint32_t size = 0;
          bool digits = false;
          // The size is read as decimal digits from the fourth byte up to the first other byte.
          // Digits "1500" with 500 bytes already transferred give a FileSize of 1500 and 1000
          // remaining; with no digit there both become 0.
          for (std::size_t i = 3; i < rx.Length && rx.Buffer[i] >= '0' && rx.Buffer[i] <= '9'; ++i) {
            size = size * 10 + static_cast<std::uint32_t>(rx.Buffer[i] - '0');
            digits = true;
          }
          P.FileSize = digits ? size : 0;
          std::uint32_t done = P.BytesTransferred;
          P.BytesRemaining = P.FileSize > done ? P.FileSize - done : 0;
          b.BState = BrWaitDle;
        } else if (b.BRxType == 'T' && rx.Length >= 1 && rx.Buffer[0] == 'f') {
          BPlusRestartWriting(P);
          b.BState = BrWaitDle;
        } else if (b.BRxType == 'T') {
          ReportProtocolError(P, ecProtocolError);
          BSendFailure(P, "NInvalid T Packet");
          b.BState = BrError;
        } else {
          ReportProtocolError(P, ecProtocolError);
          BSendFailure(P, "NUnknown packet type");
          b.BState = BrError;
        }
        break;
      }
      case BrTimeout:
        P.ProtocolStatus = psTimeout;
        ++P.BlockErrors;
        ++P.TotalErrors;
        P.ForceStatus = true;
        // The count was raised just before, so values 1 to 10 wait again and the eleventh gives
        // up. Each DLE "B" sets it back to 0, so only time-outs without a new packet between them
        // add up.
        if (P.BlockErrors < 11) {
          ArmTimer(P, P.HandshakeWait);
          b.BState = BrWaitDle;
          return 0;
        }
        ReportProtocolError(P, ecTimeout);
        BSendFailure(P, "ATimeout");
        b.BState = BrError;
        break;
      case BrError:
        b.BState = BeginErrorWait(P) ? BrWaitErrorAck : BrFinish;
        break;
      case BrWaitErrorAck:
        if (!ErrorAckDone(P)) return 0;
        b.BState = BrFinish;
        break;
      case BrFinish: {
        // The size is put back after FinishWriteProc, so LogProc still sees it if that procedure
        // changes the field.
        std::uint32_t size = P.FileSize;
        P.FinishWriteProc(P);
        if (size != 0) P.FileSize = size;
        // LastError alone is not enough: the host's failure packet sets only the status
        // psCancelRequested in BrGotPacket and must still be logged as a failed receive.
        bool failed = P.LastError != 0 || P.ProtocolStatus == psCancelRequested ||
                      P.ProtocolStatus == psAbortNoCarrier;
        if (P.LogProc) P.LogProc(P, failed ? lfReceiveFail : lfReceiveOk);
        return EndMachine(P, BrDone);
      }
      default:
        return 1;
    }
  }
}

// Has to run before each download, since a machine left in BrDone answers 1 at once. BSeq is left
// alone, so packet numbers carry on from what went before.
void BPlusPrepareReceive(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BState = BrStart;
  P.LastError = 0;
  b.BSavedError = 0;
  P.InProgress = 0;
  b.BAborting = false;
}

}  // namespace bplus_internal
}  // namespace zc
