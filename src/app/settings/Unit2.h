// The settings dialog. Its three port lists are also the program's tables from
// the stored indexes to a port name and the two line speeds.
//
// Where port names stand for devices (POSIX), the "Serial port" page also shows the
// device of the chosen name and lets the user pick one of the serial devices present
// or type a path; a choice made for a name counts only when the dialog ends with OK.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <map>
#include <string>

class TForm2 : public TForm {
public:
    TForm2();

    TPageControl* PageControl1;
    TTabSheet* TabSheetCommon;
    TTabSheet* TabSheetSerial;
    TCheckBox* CheckBox1;
    TLabel* LabelSize;
    TComboBox* ComboBoxSize;
    TLabel* LabelPort;
    TComboBox* ComboBoxPort;
    TLabel* LabelDevice;
    TComboBox* ComboBoxDevice;
    TLabel* LabelDeviceState;
    TLabel* LabelBaud;
    TComboBox* ComboBoxBaud;
    TLabel* LabelProgBaud;
    TComboBox* ComboBoxProgBaud;
    TButton* BitBtn2;
    TButton* BitBtn1;

    // Fills the controls from the main window's settings, shows the dialog modally
    // and, on OK, copies the controls back; true for OK.
    bool Execute();
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void ComboBoxPortChange(TObject* Sender);
    void ComboBoxDeviceChange(TObject* Sender);
    void ComboBoxDeviceDropDown(TObject* Sender);

private:
    // Devices the user chose during this run of the dialog, by port name.
    std::map<std::string, std::string> chosenDevices;
    void ShowDeviceOf(int portIndex);
    void ListDevices();
    void DescribeChosenDevice();
};
extern TForm2* Form2;
