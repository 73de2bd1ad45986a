#include "settings/Unit2.h"

TForm2* Form2 = nullptr;

namespace {
const char* const PortNames[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
const char* const Rates[] = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const char* const Sizes[] = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "28"};
}  // namespace

TForm2::TForm2() {
    SetCaption("Settings");
    SetDesignSize(379, 284, false);
    SetPosition(poScreenCenter);

    PageControl1 = Make<TPageControl>(this);
    PageControl1->SetBounds(4, 4, 361, 217);
    TabSheetCommon = Make<TTabSheet>(PageControl1, "Common");
    TabSheetSerial = Make<TTabSheet>(PageControl1, "Serial port");
    PageControl1->SetActivePageIndex(1);

    auto list = [this](TTabSheet* page, TLabel*& label, const char* caption, bool bold, int top,
                       const auto& items) {
        label = Make<TLabel>(page);
        label->SetCaption(caption);
        label->SetFont(13, bold);
        label->SetBounds(16, top + 3, 140, 17);
        TComboBox* box = Make<TComboBox>(page);
        box->SetBounds(170, top, 120, 24);
        for (const char* item : items) box->Items->Add(item);
        return box;
    };

    CheckBox1 = Make<TCheckBox>(TabSheetCommon);
    CheckBox1->SetCaption("Quit confirmation");
    CheckBox1->SetFont(13, true);
    CheckBox1->SetBounds(16, 16, 200, 21);
    ComboBoxSize = list(TabSheetCommon, LabelSize, "Character font", false, 52, Sizes);

    ComboBoxPort = list(TabSheetSerial, LabelPort, "Com Port", true, 16, PortNames);
    ComboBoxBaud = list(TabSheetSerial, LabelBaud, "Default Speed", true, 52, Rates);
    ComboBoxProgBaud = list(TabSheetSerial, LabelProgBaud, "Programming Speed", true, 88, Rates);

    BitBtn2 = Make<TButton>(this);
    BitBtn2->SetCaption("Cancel");
    BitBtn2->SetBounds(208, 228, 75, 25);
    BitBtn2->SetAnchors(akTop | akRight);
    BitBtn1 = Make<TButton>(this);
    BitBtn1->SetCaption("OK");
    BitBtn1->SetBounds(288, 228, 75, 25);
    BitBtn1->SetAnchors(akTop | akRight);
}
