// The settings dialog: the port, the two speeds, the fast transfer, the wire trace,
// the font size and the quit confirmation, edited on a copy and taken only on OK.
#include "app/settings/Unit2.h"

#include "app/session/Settings.h"

#include "serial/CommPort.h"
#include "serial/PortDevices.h"

#include <algorithm>
#include <string>
#include <vector>

TFormOnFirstUse<TForm2> Form2;

namespace {

// The lists are the program's tables from a stored index to a port name, a line
// speed and a font size, made from the constants the port and the memo use.
template <class Table> std::vector<AnsiString> ItemsOf(const Table& table) {
    std::vector<AnsiString> items;
    for (const auto& entry : table) {
        if constexpr (std::is_convertible_v<decltype(entry), AnsiString>) items.emplace_back(entry);
        else items.push_back(std::to_string(entry));
    }
    return items;
}

}  // namespace

TForm2::TForm2(Session& session) : session(session) {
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
        label->SetBounds(16, top + 3, 152, 17);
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

    // The device row stands between the port and the speeds where names stand for
    // devices; the rows close up there, so that both check boxes fit the page.
    const bool devices = PortNamesHaveDevices();
    const int portTop = devices ? 12 : 16;
    const int speedsTop = devices ? 86 : 52;
    ComboBoxPort = list(TabSheetSerial, LabelPort, "Com Port", true, portTop, ItemsOf(PortNames));
    ComboBoxBaud = list(TabSheetSerial, LabelBaud, "Default Speed", true, speedsTop, ItemsOf(PortRates));
    ComboBoxProgBaud =
        list(TabSheetSerial, LabelProgBaud, "Programming Speed", true, speedsTop + 28, ItemsOf(PortRates));
    CheckBoxFast = Make<TCheckBox>(TabSheetSerial);
    CheckBoxFast->SetCaption("Fast transfer with Quorvel's bootloader");
    CheckBoxFast->SetFont(13, true);
    CheckBoxFast->SetBounds(16, speedsTop + 56, 330, 21);
    CheckBoxTrace = Make<TCheckBox>(TabSheetSerial);
    CheckBoxTrace->SetCaption("Trace the line to quorvel-trace.txt");
    CheckBoxTrace->SetFont(13, true);
    CheckBoxTrace->SetBounds(16, speedsTop + 78, 330, 21);
    CheckBoxTrace->SetHint("Every byte to and from the board, with its time and speed, in " +
                           session.TraceFileName() + ": a file to send with a report");

    LabelDevice = Make<TLabel>(TabSheetSerial);
    LabelDevice->SetCaption("Device");
    LabelDevice->SetFont(13, true);
    LabelDevice->SetBounds(16, 43, 60, 17);
    ComboBoxDevice = Make<TComboBox>(TabSheetSerial);
    ComboBoxDevice->SetStyle(csDropDown);
    ComboBoxDevice->SetBounds(80, 40, 265, 24);
    LabelDeviceState = Make<TLabel>(TabSheetSerial);
    LabelDeviceState->SetBounds(80, 65, 265, 17);
    for (TControl* control : {static_cast<TControl*>(LabelDevice), static_cast<TControl*>(ComboBoxDevice),
                              static_cast<TControl*>(LabelDeviceState)})
        control->SetVisible(devices);
    ComboBoxPort->OnChange = [this](TObject* s) { ComboBoxPortChange(s); };
    ComboBoxDevice->OnChange = [this](TObject* s) { ComboBoxDeviceChange(s); };
    ComboBoxDevice->OnDropDown = [this](TObject* s) { ComboBoxDeviceDropDown(s); };

    BitBtn2 = Make<TButton>(this);
    BitBtn2->SetCaption("Cancel");
    BitBtn2->SetBounds(208, 228, 75, 25);
    BitBtn2->SetAnchors(akTop | akRight);
    BitBtn2->SetCancel(true);
    BitBtn2->SetHint("Close without taking the changes; the port is opened again");
    BitBtn2->SetModalResult(mrCancel);
    BitBtn2->OnClick = [this](TObject* s) { BitBtn2Click(s); };
    BitBtn1 = Make<TButton>(this);
    BitBtn1->SetCaption("OK");
    BitBtn1->SetBounds(288, 228, 75, 25);
    BitBtn1->SetAnchors(akTop | akRight);
    BitBtn1->SetDefault(true);
    BitBtn1->SetHint("Take the settings and open the port with them");
    BitBtn1->SetModalResult(mrOk);
    BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };
}

void TForm2::BitBtn1Click(TObject*) { SetModalResult(mrOk); }
void TForm2::BitBtn2Click(TObject*) { SetModalResult(mrCancel); }

bool TForm2::Execute() {
    TSettings& settings = session.Settings;
    CheckBox1->SetChecked(settings.Quitconfimation);
    ComboBoxSize->SetItemIndex(settings.ChSize);
    ComboBoxPort->SetItemIndex(settings.IO_Comm_Port);
    ComboBoxBaud->SetItemIndex(settings.IO_Comm_Baud);
    ComboBoxProgBaud->SetItemIndex(settings.IO_Comm_Prog_Baud);
    CheckBoxFast->SetChecked(settings.IO_Fast_Transfer);
    CheckBoxTrace->SetChecked(settings.IO_Wire_Trace);
    chosenDevices.clear();
    ListDevices();
    ShowDeviceOf(settings.IO_Comm_Port);

    if (ShowModal() != mrOk) return false;

    settings.Quitconfimation = CheckBox1->Checked() ? 1 : 0;
    settings.ChSize = ComboBoxSize->ItemIndex();
    settings.IO_Comm_Port = ComboBoxPort->ItemIndex();
    settings.IO_Comm_Baud = ComboBoxBaud->ItemIndex();
    settings.IO_Comm_Prog_Baud = ComboBoxProgBaud->ItemIndex();
    settings.IO_Fast_Transfer = CheckBoxFast->Checked();
    settings.IO_Wire_Trace = CheckBoxTrace->Checked();
    if (!chosenDevices.empty()) {
        std::map<std::string, std::string> devices = PortDeviceMap();
        // An emptied box means the name's own device, which the file then names.
        for (const auto& [name, device] : chosenDevices)
            devices[name] = device.empty() ? DefaultPortDevice(name) : device;
        SetPortDevices(std::move(devices));
    }
    return true;
}

// The serial devices present, then those that the settings file names for a port
// and that are there too (a board's link, a device outside the usual families).
void TForm2::ListDevices() {
    std::vector<std::string> paths;
    for (const SerialDevice& device : ListSerialDevices()) paths.push_back(device.path);
    for (const auto& [name, device] : PortDeviceMap())
        if (DevicePresent(device) && std::find(paths.begin(), paths.end(), device) == paths.end())
            paths.push_back(device);
    ComboBoxDevice->Items->Clear();
    for (const std::string& path : paths) ComboBoxDevice->Items->Add(path);
}

void TForm2::ShowDeviceOf(int portIndex) {
    const AnsiString name = ComboBoxPort->Items->Strings(portIndex);
    const auto chosen = chosenDevices.find(name);
    ComboBoxDevice->SetText(chosen != chosenDevices.end() ? chosen->second : name.empty() ? "" : PortDevice(name));
    DescribeChosenDevice();
}

void TForm2::DescribeChosenDevice() {
    const AnsiString state = DescribeDevice(ComboBoxDevice->Text());
    LabelDeviceState->SetCaption(state);
    LabelDeviceState->SetHint(state);
}

void TForm2::ComboBoxPortChange(TObject*) { ShowDeviceOf(ComboBoxPort->ItemIndex()); }

void TForm2::ComboBoxDeviceChange(TObject*) {
    const AnsiString name = ComboBoxPort->Text();
    if (!name.empty()) chosenDevices[name] = ComboBoxDevice->Text();
    DescribeChosenDevice();
}

// A device plugged in while the dialog is open shows up the next time the list opens.
void TForm2::ComboBoxDeviceDropDown(TObject*) { ListDevices(); }
