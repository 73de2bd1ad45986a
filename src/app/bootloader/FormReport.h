// The main window as the place where the bootloader exchanges report: the text
// area for lines, the bold status line for progress and results.
#pragma once

#include "core/bootloader/BootLink.h"
#include "app/shell/Unit1.h"

class FormReport : public BootReport {
public:
    explicit FormReport(TForm1& form) : form(form) {}
    void AppendMemoLine(const std::string& text) override { form.AppendMemoLine(text); }
    void AddMemoLine(const std::string& text) override { form.Memo1->Lines->Add(text); }
    void ClearMemo() override { form.Memo1->Clear(); }
    void ShowStatus(const std::string& text) override {
        form.Label2->SetCaption(text);
        form.Label2->Repaint();
    }

private:
    TForm1& form;
};
