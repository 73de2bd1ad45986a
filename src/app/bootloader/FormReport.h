// The main window as the place where the bootloader exchanges report: the text
// area for lines, the bold status line for progress and results. During a run the
// run owns the input: once per block the pending events are handled with the
// input discarded, so the windows repaint, and a click on the abort panel or a
// request to close ends the run.
#pragma once

#include "app/session/SessionView.h"
#include "app/shell/Unit1.h"

class FormReport : public SessionView {
public:
    explicit FormReport(TForm1& form) : form(form) {}
    void AppendMemoLine(const std::string& text) override { form.AppendMemoLine(text); }
    void AddMemoLine(const std::string& text) override { form.Memo1->Lines->Add(text); }
    void ClearMemo() override { form.Memo1->Clear(); }
    void ShowStatus(const std::string& text) override {
        form.Label2->SetCaption(text);
        form.Label2->Repaint();
    }
    void LoopStarts() override {
        form.Panel1->SetVisible(true);
        form.Panel1->Repaint();
    }
    BlockCheck BeforeBlock() override {
        const TApplication::TRunEvents events = Application->ProcessRunEvents();
        if (events.closeRequested) return BlockCheck::Quit;
        if (events.leftButtonDown && form.IsOverAbortPanel()) return BlockCheck::Abort;
        return BlockCheck::Go;
    }

private:
    TForm1& form;
};
