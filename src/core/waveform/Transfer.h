// The waveform transfers with the running target, without the window.
//
// Receive: the target sends 'r', a status byte (1: a capture follows), the wave
// count, the wave length high byte first, and count × length data bytes; the PC
// sends nothing. What arrived before the receive began is dropped. The first byte,
// the status and the header are awaited for as long as it takes, and before each
// read the view handles the window's pending messages and says whether the user
// aborted. The data are then read with the input held back, except that the view
// is asked between bytes whether the user ended the capture (it repaints the window
// meanwhile): a byte that does not come within the port's read time-out is stored
// as 255 and the next one read, so a capture that lost a byte is still taken whole,
// and reading stops when the data area is full. A board that stays silent for
// SilentReadsEndData reads in a row has stopped: the capture ends then, rather than
// after one time-out for every byte still missing. Every wait ends as an abort
// when the line goes, or when a read comes back empty with a stop requested
// (ByteLink::StopRequested).
//
// The data come into a capture of their own, which replaces the window's only when
// it is whole. Every other end after the status byte accepted the transfer leaves
// the old capture in place but marks it absent, so that "Save" writes nothing.
//
// Send: ESC 'T' asks the target for a capture; then whatever it sends is read and
// dropped until the line has been quiet for one read time-out, with the window's
// messages handled before every read.
#pragma once

#include "core/link/ByteLink.h"
#include "core/waveform/WaveCapture.h"

#include <string>

// The window during a transfer.
class TransferView {
public:
    virtual ~TransferView() = default;
    // The status box. `now`: painted before the transfer goes on; otherwise it
    // shows when the window next paints.
    virtual void ShowStatus(const std::string& text, bool now) = 0;
    // Handles the window's pending messages; false when the user asked to abort.
    virtual bool KeepWaiting() = 0;
    // Between two data bytes: false when the user ended the capture. Input other
    // than that is held back; the window keeps painting.
    virtual bool KeepReceiving() = 0;
    // The capture has been stored: the list and the plot show it.
    virtual void CaptureReceived() = 0;
};

enum class ReceiveOutcome {
    Aborted,       // the user aborted, the line went or a stop came while a byte was awaited
    NotATransfer,  // the first byte was not 'r'
    Refused,       // the status byte was not 1
    Silent,        // the board fell silent in the data
    Received,      // the capture has been stored
};

// Empty reads in a row (of about 100 ms each) that end the data of a receive.
inline constexpr int SilentReadsEndData = 5;

// The status of a receive whose first byte was `first`, not 'r'.
std::string NoCaptureText(int first);

// From the drop of what the port holds to the final status.
ReceiveOutcome ReceiveCapture(ByteLink& link, TWaveCapture& capture, TransferView& view);

enum class SendOutcome { Quiet, Aborted };

// ESC 'T', then the wait for a quiet line.
SendOutcome SendTransferCommand(ByteLink& link, TransferView& view);
