// The buttons that send single bootloader commands by hand: "Run", and the hidden
// diagnostic "R", "W" and "E" at address 0x1000. Each waits within the protocol's
// bound for its replies.
#include "app/session/CommPortLink.h"
#include "app/bootloader/FormReport.h"
#include "app/session/RunText.h"
#include "core/bootloader/Protocol.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <functional>
#include <string>

namespace {

// The manual commands act only on an open port with the poll enabled.
void WithBootloader(TForm1& form, const std::function<void(Bootloader&)>& exchange) {
    if (!TargetPort.IsOpen() || Unit1.PollEnabled != 1) return;
    FormReport report(form);
    ViewEvents events(report);
    CommPortLink link(TargetPort);
    Bootloader boot(link, events);
    exchange(boot);
}

}  // namespace

// The acknowledgement, the two bytes and the completion stay for the terminal.
void TForm1::Button5Click(TObject*) {
    WithBootloader(*this, [](Bootloader& boot) { SendDiagnostic(boot, Wire::ReadBack); });
}

void TForm1::Button6Click(TObject*) {
    WithBootloader(*this, [this](Bootloader& boot) {
        if (!SendDiagnostic(boot, Wire::ProgramRow)) return;
        const int ack = boot.WaitReply();
        if (ack < 0) return;
        Memo1->Lines->Add(std::string(1, static_cast<char>(ack)));
        boot.Link().WriteByte('G');
        boot.Link().WriteByte('k');
        const int done = boot.WaitReply();
        if (done < 0) return;
        Memo1->Lines->Add(std::to_string(done));
    });
}

void TForm1::Button7Click(TObject*) {
    WithBootloader(*this, [](Bootloader& boot) { SendDiagnostic(boot, Wire::EraseBlock); });
}

void TForm1::Button8Click(TObject*) {
    WithBootloader(*this, [](Bootloader& boot) { SendRunCommand(boot); });
}
