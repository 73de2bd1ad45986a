#include "app/session/Programming.h"

#include "app/session/RunText.h"

#include <chrono>

namespace {

// Failed and Quit yield an empty string: a failure's text comes from the events instead, and a
// quit has nothing to show.
const char* EndLine(FlashOutcome outcome) {
    switch (outcome) {
    case FlashOutcome::Ok: return TransferOkLine;
    case FlashOutcome::Differs: return VerifyErrorLine;
    case FlashOutcome::Aborted: return AbortedLine;
    case FlashOutcome::NothingToDo: return NothingToProgramLine;
    case FlashOutcome::Failed:
    case FlashOutcome::Quit: break;
    }
    return "";
}

}  // namespace

RunEnd ProgramImage(ByteLink& link, RunView& view, const THexImage& image, const TProcessorLayout& layout,
                    ProgramSpeeds speeds, const std::vector<std::string>& fileNotes, bool fast) {
    const auto start = std::chrono::steady_clock::now();
    ViewEvents events(view, fileNotes);
    Bootloader boot(link, events);
    RunEnd end;
    end.outcome = ProgramRun(boot, image, layout, speeds, fast);
    end.line = end.outcome == FlashOutcome::Failed ? events.LastFailure() : EndLine(end.outcome);
    if (!end.line.empty() && end.outcome != FlashOutcome::Failed) view.AppendMemoLine(end.line);
    if (end.outcome == FlashOutcome::Ok) {
        end.bytes = ImageBlocks(image, layout).Bytes();
        end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return end;
}

std::string RunOutcomeText(const RunEnd& end) {
    if (end.outcome != FlashOutcome::Ok) return end.line;
    return std::string(TransferOkLine) + ", " + std::to_string(end.bytes) + " bytes in " + SecondsText(end.seconds);
}
