#include "core/waveform/Transfer.h"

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

ReceiveOutcome ReceiveCapture(ByteLink& link, TWaveCapture& capture, TransferView& view) {
    link.PurgeReceive();
    const int first = AwaitByte(link, view);
    if (first < 0) return Abort(view);
    if (first != TransferBegins) {
        view.ShowStatus("Ready", false);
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

    // The capture in memory is the one being received from here on, and it is not
    // whole until its data are in.
    capture.Marker = 1;
    const auto abortUnwhole = [&] {
        capture.Marker = -1;
        return Abort(view);
    };
    int header[3];
    for (int& b : header) {
        b = AwaitByte(link, view);
        if (b < 0) return abortUnwhole();
    }
    capture.WaveCount = header[0];
    capture.WaveLength = header[1] * 256 + header[2];

    const long long announced = capture.AnnouncedBytes();
    for (long long i = 0; i < announced && i < WaveDataSize; ++i) {
        const int b = link.ReadByte();
        if (b < 0 && link.StopRequested()) return abortUnwhole();
        capture.WaveData[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b & 0xFF);
        if (i % capture.WaveLength == 0) {
            shown += '.';
            view.ShowStatus(shown, true);
        }
    }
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
