#include "app/session/Programming.h"

#include "app/session/RunText.h"

FlashOutcome ProgramImage(ByteLink& link, RunView& view, const THexImage& image, const TProcessorLayout& layout,
                          ProgramSpeeds speeds, const std::vector<std::string>& fileNotes, bool fast) {
    ViewEvents events(view, fileNotes);
    Bootloader boot(link, events);
    const FlashOutcome outcome = ProgramRun(boot, image, layout, speeds, fast);
    switch (outcome) {
    case FlashOutcome::Ok: view.AppendMemoLine(TransferOkLine); break;
    case FlashOutcome::Differs: view.AppendMemoLine(VerifyErrorLine); break;
    case FlashOutcome::Aborted: view.AppendMemoLine(AbortedLine); break;
    case FlashOutcome::NothingToDo:
    case FlashOutcome::Failed:
    case FlashOutcome::Quit: break;
    }
    return outcome;
}
