// The settings dialog. Its three port lists are also the program's tables from
// the stored indexes to a port name and the two line speeds.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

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
    TLabel* LabelBaud;
    TComboBox* ComboBoxBaud;
    TLabel* LabelProgBaud;
    TComboBox* ComboBoxProgBaud;
    TButton* BitBtn2;
    TButton* BitBtn1;
};
extern TForm2* Form2;
