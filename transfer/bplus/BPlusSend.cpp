// The B+ upload machine: the file read into the send ring, its packets sent
// ahead as far as agreed and acknowledged, then the end of file.
#include "transfer/bplus/BPlusInternal.h"
#include "transfer/bplus/BPlusPackets.h"

namespace zc {

using namespace bplus_internal;

namespace {

// BtWaitSpace is entered only when the output buffer is too full for the block just read;
// otherwise BtReadBlock goes straight to BtSendData.
enum : std::uint8_t {
  BtStart, BtReadBlock, BtWaitSpace, BtSendData, BtWaitAck, BtSendEof, BtWaitEofAck, BtError, BtWaitErrorAck,
  BtFinish, BtDone
};

// The host's answer to what was sent: while it is awaited the time-out is
// armed again; when it never came right the host is told so and the sender
// goes to its error state.
TBPlusResult AwaitAck(TProtocolData& P) {
  const TBPlusResult r = BGetAck(P);
  if (r == TBPlusResult::More) {
    // Armed anew at each call that still has no answer, so the time-out measures the time since
    // the last trigger handled here and not the whole wait.
    ArmTimer(P, P.HandshakeWait);
  } else if (r == TBPlusResult::Failed) {
    BSendFailure(P, "EToo many errors");
    BPlus(P).BState = BtError;
  }
  return r;
}

}  // namespace

namespace bplus_internal {

// Works like the download machine: break takes the next state at once, return 0 waits for a
// trigger, 1 means ended. Each block is read into slot BNext, sent from there, and counted as
// transferred only when its acknowledgement comes.
std::uint16_t BPlusTransmit(TProtocolData& P, std::uint32_t msg, std::uint16_t trigger) {
  TBPlusData& b = BPlus(P);
  if (b.BState == BtDone) return 1;
  trigger = FrameTriggerHandle(P, msg, trigger);
  Frame(P, msg, trigger, BtWaitErrorAck, BtFinish, BtError);
  for (;;) {
    switch (b.BState) {
      case BtStart:
        if (P.StatusProc) P.StatusProc(P, soFirst);
        ++P.InProgress;
        ArmTimer(P, P.HandshakeWait);
        b.BEndOfFile = false;
        b.BState = BtReadBlock;
        break;
      case BtReadBlock: {
        if (b.BEndOfFile) {
          b.BState = BtSendEof;
          break;
        }
        TBPlusSlot& s = b.BSlots[b.BNext];
        // Without the 2K option blocks are 1024 bytes whatever BlockLength says. With it
        // BlockLength counts, cut to the slot size because ReadProc writes straight into the
        // slot's buffer.
        std::uint16_t length = FlagIsSet(P.Options, poBP2KTransmit) ? P.BlockLength.load() : 1024;
        if (length > kBPlusSlotSize) length = kBPlusSlotSize;
        // The length goes in as the size wanted and is used afterwards as the size read. True
        // means the end of the file was reached, but this block may still hold data: it is sent
        // first, and the flag is acted on at the next entry to BtReadBlock.
        b.BEndOfFile = P.ReadProc(P, s.Buffer.data(), length);
        s.Length = length;
        if (P.LastError != 0) {
          BSendFailure(P, "EFile read failure");
          b.BState = BtError;
          break;
        }
        // Counts what was read, while BytesTransferred counts what was acknowledged. With two
        // blocks of 1024 sent ahead, the offset has grown by 2048 before the other count moves.
        P.FileOffset += length;
        if (length == 0) {
          b.BState = BtSendEof;
          break;
        }
        // Quoting can turn every data byte into two, so room is asked for twice the length and ten
        // bytes more: 2058 for a block of 1024, 4106 for a full slot, which still fits the 16-bit
        // trigger value.
        if (P.Port->OutBuffFree() >= 2u * length + 10) {
          b.BState = BtSendData;
          break;
        }
        ArmTimer(P, P.TransmitTimeout);
        P.Port->SetStatusTrigger(static_cast<std::uint16_t>(P.OutBuffFreeTrigger),
                                 static_cast<std::uint16_t>(2 * length + 10), true);
        b.BState = BtWaitSpace;
        return 0;
      }
      case BtWaitSpace:
        // The free space is asked for as well as the trigger, so the block also goes out when some
        // other event wakes the machine after room has appeared.
        if (trigger == P.OutBuffFreeTrigger || P.Port->OutBuffFree() >= 2u * b.BSlots[b.BNext].Length + 10) {
          b.BState = BtSendData;
          break;
        }
        if (trigger == P.TimeoutTrigger) {
          BSendFailure(P, "ETimeout waiting for output buffer space");
          b.BState = BtError;
          break;
        }
        if (P.Port->CharReady() && BGetAck(P) == TBPlusResult::Failed) {
          BSendFailure(P, "EToo many errors");
          b.BState = BtError;
          break;
        }
        return 0;
      case BtSendData:
        BSendPacket(P, 'N', b.BSlots[b.BNext].Length);
        P.ForceStatus = true;
        ArmTimer(P, P.HandshakeWait);
        BResetAck(P);
        b.BState = BtWaitAck;
        break;
      case BtWaitAck: {
        // While the file still has blocks this is the sending ahead: with a ring of 2, one packet
        // outstanding lets a second be read and sent, and two make the machine wait. A ring of 1
        // waits after every packet.
        if (b.BOutstanding < b.BRingSize && !P.Port->CharReady()) {
          b.BState = BtReadBlock;
          break;
        }
        const TBPlusResult r = AwaitAck(P);
        if (r == TBPlusResult::More) return 0;
        if (r == TBPlusResult::Failed) break;
        P.BytesTransferred += b.BLastAcked;
        std::uint32_t left = P.BytesRemaining;
        P.BytesRemaining = left > b.BLastAcked ? left - b.BLastAcked : 0;
        P.BlockErrors = 0;
        b.BState = b.BOutstanding > 0 && b.BEndOfFile ? BtWaitAck : BtReadBlock;
        break;
      }
      case BtSendEof:
        if (b.BOutstanding > 0) {
          b.BState = BtWaitAck;  // the last data packets first
          break;
        }
        // This state gets here only with nothing outstanding, so writing over the slot cannot
        // spoil a packet that might have to be sent again. The end of file is a "T" packet whose
        // single byte is "C".
        b.BSlots[b.BNext].Buffer[0] = 'C';
        BSendPacket(P, 'T', 1);
        ArmTimer(P, P.HandshakeWait);
        BResetAck(P);
        b.BState = BtWaitEofAck;
        break;
      case BtWaitEofAck: {
        const TBPlusResult r = AwaitAck(P);
        if (r == TBPlusResult::More) return 0;
        if (r == TBPlusResult::Failed) break;
        P.ForceStatus = true;
        P.ProtocolStatus = psEndFile;
        b.BState = BtFinish;
        break;
      }
      case BtError:
        b.BState = BeginErrorWait(P) ? BtWaitErrorAck : BtFinish;
        break;
      case BtWaitErrorAck:
        if (!ErrorAckDone(P)) return 0;
        b.BState = BtFinish;
        break;
      case BtFinish:
        P.FinishReadProc(P);
        if (P.LogProc) P.LogProc(P, P.LastError == 0 ? lfTransmitOk : lfTransmitFail);
        return EndMachine(P, BtDone);
      default:
        return 1;
    }
  }
}

// Empties the send ring as well as the error counts. The ring starts at slot 1 because slot 0
// belongs to the packet receiver. Without this call a machine left in BtDone would answer 1 at
// once.
void BPlusPrepareTransmit(TProtocolData& P) {
  TBPlusData& b = BPlus(P);
  b.BState = BtStart;
  P.LastError = 0;
  b.BSavedError = 0;
  P.BlockErrors = 0;
  P.TotalErrors = 0;
  P.InProgress = 0;
  b.BAborting = false;
  b.BOldest = b.BNext = 1;
  b.BOutstanding = 0;
}

}  // namespace bplus_internal
}  // namespace zc
