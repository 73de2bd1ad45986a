#include "core/waveform/Transfer.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int TransferBegins = 'r';  // the target's first byte of a receive
constexpr int CaptureFollows = 1;    // status: the target accepts the transfer
constexpr int Esc = 27;
constexpr int TransferCommand = 'T';  // after ESC: the target sends a capture

// One byte, however long it takes; -1 when the user aborts, the line goes or a stop
// is requested first.
int AwaitByte(ByteLink& link, TransferView& view) {
    for (;;) {
        if (!view.KeepWaiting() || !link.IsOpen()) return -1;
        const int b = link.ReadByte();
        if (b >= 0) return b;
        if (link.StopRequested()) return -1;
    }
}

ReceiveOutcome Abort(TransferView& view) {
    view.ShowStatus("transfer aborted", true);
    return ReceiveOutcome::Aborted;
}

}  // namespace

std::string NoCaptureText(int first) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("no capture (first byte 0x") + digits[(first >> 4) & 15] + digits[first & 15] + ")";
}

ReceiveOutcome ReceiveCapture(ByteLink& link, TWaveCapture& capture, TransferView& view) {
    link.PurgeReceive();
    const int first = AwaitByte(link, view);
    if (first < 0) return Abort(view);
    if (first != TransferBegins) {
        view.ShowStatus(NoCaptureText(first), false);
        return ReceiveOutcome::NotATransfer;
    }
    const int status = AwaitByte(link, view);
    if (status < 0) return Abort(view);
    std::string shown = "transfer";
    view.ShowStatus(shown, true);
    if (status != CaptureFollows) {
        view.ShowStatus("transfer aborted", false);
        return ReceiveOutcome::Refused;
    }

    // The capture shown is no longer the board's latest from here on, and the one
    // coming in replaces it only whole; beyond its data the area stays as it was.
    capture.Marker = -1;
    const auto incoming = std::make_unique<TWaveCapture>(capture);
    int header[3];
    for (int& b : header) {
        b = AwaitByte(link, view);
        if (b < 0) return Abort(view);
    }
    incoming->WaveCount = header[0];
    incoming->WaveLength = header[1] * 256 + header[2];

    const long long expected = std::min<long long>(incoming->AnnouncedBytes(), WaveDataSize);
    long long came = 0;
    int silent = 0;
    for (long long i = 0; i < expected; ++i) {
        if (!view.KeepReceiving() || !link.IsOpen()) return Abort(view);
        const int b = link.ReadByte();
        if (b >= 0) {
            ++came;
            silent = 0;
        } else if (link.StopRequested() || !link.IsOpen()) {
            return Abort(view);
        } else if (++silent == SilentReadsEndData) {
            view.ShowStatus("no capture (the board fell silent after " + std::to_string(came) + " of " +
                                std::to_string(expected) + " bytes)",
                            false);
            return ReceiveOutcome::Silent;
        }
        incoming->WaveData[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b & 0xFF);
        if (i % incoming->WaveLength == 0) {
            shown += '.';
            view.ShowStatus(shown, true);
        }
    }
    incoming->Marker = 1;
    capture = *incoming;
    view.CaptureReceived();
    view.ShowStatus("Ready", false);
    return ReceiveOutcome::Received;
}

SendOutcome SendTransferCommand(ByteLink& link, TransferView& view) {
    link.WriteByte(Esc);
    link.WriteByte(TransferCommand);
    for (;;) {
        if (!view.KeepWaiting()) {
            view.ShowStatus("", false);
            return SendOutcome::Aborted;
        }
        if (link.ReadByte() < 0) return SendOutcome::Quiet;
    }
}
