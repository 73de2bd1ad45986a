// The main window: the terminal of the target, the link commands, and the home
// of the link state that every part of the program reads.
//
// The class is declared once here; its handlers are defined in the folder of
// the part they belong to (the idle poll and the link commands in monitor/).
#pragma once

#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/monitor/LinkState.h"
#include "core/monitor/Terminal.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "base/IniFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// Module state of the main window's unit. One copy for the whole run; a test
// puts it back with `Unit1 = {}`.
struct TUnit1State : TLinkState, TTypedValueState {
    AnsiString HexFileName;
    AnsiString ProcessorText;

    // The size grip's grab point, in the grip's own coordinates.
    std::int32_t GripStartX = 0;
    std::int32_t GripStartY = 0;
};
extern TUnit1State Unit1;

// Font sizes in points, indexed by Settings.ChSize.
constexpr std::array<int, 12> FontSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28};

// The lines the text area keeps when the settings file names no other number
// ([Editor] MaxLines); the oldest go first.
constexpr int DefaultMaxLines = 100000;

class TForm1 : public TForm {
public:
    TForm1();
    ~TForm1() override;

    TImageList* ImageList1;
    TToolBar* ToolBar1;
    TToolButton* ToolButton1;
    TToolButton* ToolButton2;
    TToolButton* ToolButton4;
    TToolButton* ToolButton5;
    TToolButton* ToolButton6;
    TToolButton* ToolButton7;
    TToolButton* ToolButton8;
    TLabel* Label1;
    TLabel* Label2;
    TMemo* Memo1;
    TButton* Button2;
    TButton* Button4;
    TButton* Button8;
    TButton* Button1;
    TButton* Button3;
    TButton* Button5;
    TButton* Button6;
    TButton* Button7;
    TButton* Button9;
    TPanel* Panel1;
    TListBox* ProcList;
    TShape* Shape1;
    TOpenDialog* OpenDialog1;

    bool FirstIdle = false;
    std::unique_ptr<TIniFile> SettingsFile;

    struct TSettings {
        bool Quitconfimation = true;
        std::int32_t ChSize = 2;
        std::int32_t IO_Comm_Port = 1;
        std::int32_t IO_Comm_Baud = 0;
        std::int32_t IO_Comm_Prog_Baud = 0;
        std::int32_t IO_Comm_Reset = 0;
        std::int32_t IO_Comm_DTR = 1;
        std::int32_t IO_Comm_RTS = 0;
        std::int32_t IO_Comm_Reset_T = 40;
        std::int32_t IO_Comm_wloop = 40;
        std::int32_t IO_Comm_ahead = 20;
        bool IO_NoInputErr = false;
        std::int32_t Processor_typ = 1;
    } Settings;

    // shell/
    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void AppendMemoLine(const AnsiString& text);

    // monitor/
    void OnIdlePoll(TObject* Sender, bool& Done);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void Shape1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Shape1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ToolButton6Click(TObject* Sender);
    void ToolButton7Click(TObject* Sender);

    // bootloader/
    void ToolButton1Click(TObject* Sender);
    void ToolButton2Click(TObject* Sender);
    void RunProgramming();
    bool IsOverAbortPanel() const;
    void Button9Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button7Click(TObject* Sender);
    void Button8Click(TObject* Sender);

    // settings/
    void ToolButton5Click(TObject* Sender);

    // help/
    void ToolButton8Click(TObject* Sender);

    // waveform/
    void ToolButton4Click(TObject* Sender);

private:
    void FirstIdleSetUp();
    void Contact();
    void CaretToEnd();
    void LoadSettings();
    void SaveSettings();
    // The speed that item `index` of a speed list of the settings dialog names.
    static int ItemRate(const TComboBox& list, int index);
};
extern TForm1* Form1;

// The image to program and the identified processor's layout, kept between runs.
extern THexImage HexImage;
extern TProcessorLayout ProcessorLayout;

// The settings file: the executable's path with its extension replaced by ".LOG".
AnsiString SettingsFileName(const AnsiString& exeName);
// Set by tests to keep each one's settings file in a folder of its own.
extern std::function<AnsiString()> SettingsFileHook;
