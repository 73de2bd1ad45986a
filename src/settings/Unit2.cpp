/*
 * Builds the settings dialog in its constructor: a page control with a common and a serial page,
 * rows of label and drop-down list on them, and two buttons below. The list items are made from
 * constant tables in table order, so the position of an item equals the index that the settings
 * store.
 */
#include "settings/Unit2.h"

#include "serial/CommPort.h"
#include "shell/Unit1.h"

#include <string>

TForm2* Form2 = nullptr;

namespace {

// The lists are the program's tables from a stored index to a port name, a line
// speed and a font size, made from the constants the port and the memo use.
template <class Table> std::vector<AnsiString> ItemsOf(const Table& table) {
    std::vector<AnsiString> items;
    for (const auto& entry : table) {
        // Text entries are taken as they are and numbers go through std::to_string, so 13 becomes
        // "13". The choice is made at compile time, and the branch that does not fit the table's
        // entry type is dropped.
        if constexpr (std::is_convertible_v<decltype(entry), AnsiString>) items.emplace_back(entry);
        else items.push_back(std::to_string(entry));
    }
    return items;
}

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

    // Makes one row and returns its filled box; the label comes back through the reference. A row
    // at 52 puts the 24 high box at 52 and the 17 high label at 55, so their middles nearly meet.
    auto list = [this](TTabSheet* page, TLabel*& label, const char* caption, bool bold, int top,
                       const auto& items) {
        label = Make<TLabel>(page);
        label->SetCaption(caption);
        label->SetFont(13, bold);
        label->SetBounds(16, top + 3, 140, 17);
        TComboBox* box = Make<TComboBox>(page);
        box->SetBounds(170, top, 120, 24);
        for (const AnsiString& item : items) box->Items->Add(item);
        return box;
    };

    CheckBox1 = Make<TCheckBox>(TabSheetCommon);
    CheckBox1->SetCaption("Quit confirmation");
    CheckBox1->SetFont(13, true);
    CheckBox1->SetBounds(16, 16, 200, 21);
    ComboBoxSize = list(TabSheetCommon, LabelSize, "Character font", false, 52, ItemsOf(FontSizes));

    ComboBoxPort = list(TabSheetSerial, LabelPort, "Com Port", true, 16, ItemsOf(PortNames));
    ComboBoxBaud = list(TabSheetSerial, LabelBaud, "Default Speed", true, 52, ItemsOf(PortRates));
    // Uses the same table as the default speed, so one index means the same rate in both boxes.
    ComboBoxProgBaud = list(TabSheetSerial, LabelProgBaud, "Programming Speed", true, 88, ItemsOf(PortRates));

    BitBtn2 = Make<TButton>(this);
    BitBtn2->SetCaption("Cancel");
    BitBtn2->SetBounds(208, 228, 75, 25);
    BitBtn2->SetAnchors(akTop | akRight);
    BitBtn1 = Make<TButton>(this);
    BitBtn1->SetCaption("OK");
    BitBtn1->SetBounds(288, 228, 75, 25);
    BitBtn1->SetAnchors(akTop | akRight);
}
