// The settings dialog. Its lists show the program's tables of port names, line
// speeds and font sizes; the settings keep the indexes into them.
//
// Where port names stand for devices (POSIX), the "Serial port" page also shows the
// device of the chosen name and lets the user pick one of the serial devices present
// or type a path; a choice made for a name counts only when the dialog ends with OK.
#pragma once

#include "app/session/Session.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

#include <map>
#include <string>

class TForm2 : public TForm {
public:
    explicit TForm2(Session& session);

    TPageControl* PageControl1;
    TTabSheet* TabSheetCommon;    // "Common"
    TTabSheet* TabSheetSerial;    // "Serial port"
    TCheckBox* CheckBox1;         // "Quit confirmation"
    TLabel* LabelSize;            // "Character font"
    TComboBox* ComboBoxSize;      // the font sizes
    TLabel* LabelPort;            // "Com Port"
    TComboBox* ComboBoxPort;      // COM1..COM8
    TLabel* LabelDevice;          // "Device", where names stand for devices
    TComboBox* ComboBoxDevice;    // the device of the chosen name
    TLabel* LabelDeviceState;     // what is known of that device
    TLabel* LabelBaud;            // "Default Speed"
    TComboBox* ComboBoxBaud;      // 1200..115200
    TLabel* LabelProgBaud;        // "Programming Speed"
    TComboBox* ComboBoxProgBaud;  // 1200..115200
    TCheckBox* CheckBoxFast;      // "Fast transfer with Quorvel's bootloader"
    TCheckBox* CheckBoxTrace;     // "Trace the line to quorvel-trace.txt"
    TButton* BitBtn2;             // "Cancel"
    TButton* BitBtn1;             // "OK"

    // Fills the controls from the session's settings, shows the dialog modally
    // and, on OK, copies the controls back; true for OK.
    bool Execute();
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void ComboBoxPortChange(TObject* Sender);
    void ComboBoxDeviceChange(TObject* Sender);
    void ComboBoxDeviceDropDown(TObject* Sender);

private:
    Session& session;
    // Devices the user chose during this run of the dialog, by port name.
    std::map<std::string, std::string> chosenDevices;
    void ShowDeviceOf(int portIndex);
    void ListDevices();
    void DescribeChosenDevice();
};
extern TFormOnFirstUse<TForm2> Form2;
