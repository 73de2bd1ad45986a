// The main window: the terminal of the target and the link commands. It is a thin
// window over the session: each handler calls one member named for its job, and
// the window is the view through which the session shows what it does.
#pragma once

#include "app/session/Session.h"
#include "app/session/SessionView.h"
#include "app/session/Settings.h"
#include "core/monitor/HexDump.h"
#include "core/monitor/TerminalLog.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TLivePlotForm;

class TForm1 : public TForm, public SessionView {
public:
    explicit TForm1(Session& session);
    ~TForm1() override;

    // The window as designed, every control of it in its designed place; and
    // below it, the area where the controls the program adds to the main window
    // go, in rows (AddExtraRow). The window is the designed one taller by that area.
    TArea* DesignArea;
    TArea* ExtraArea;
    TImageList* ImageList1;
    TToolBar* ToolBar1;
    TToolButton* ToolButton1;  // "Select HEX-file"
    TToolButton* ToolButton2;  // "Open HEX-file and transfer to Pic"
    TToolButton* ToolButton4;  // "Comunication  PC <--> target": the waveform window
    TToolButton* ToolButton5;  // "Settings"
    TToolButton* ToolButton6;  // "Show connected processor ID", hidden
    TToolButton* ToolButton7;  // "Terminal", hidden
    TToolButton* ToolButton8;  // "Help"
    TToolButton* PlotButton;   // the live plot of the board's values
    TLabel* Label1;            // the chosen HEX file
    TLabel* Label2;            // the bold status line
    TMemo* Memo1;              // the text area
    TButton* Button2;          // "Wait for Pic"
    TButton* Button4;          // "Stop waiting"
    TButton* Button8;          // "Run"
    TButton* Button1;          // "Continue"
    TButton* Button3;          // "Clear"
    TButton* Button5;          // "R", hidden
    TButton* Button6;          // "W", hidden
    TButton* Button7;          // "E", hidden
    TButton* Button9;          // "ID", hidden
    TPanel* Panel1;            // "Abort programming"
    TShape* Shape1;            // the size grip
    TOpenDialog* OpenDialog1;
    // In the extra area: a line of text for the board, and the status line.
    TEdit* InputLine;
    TCheckBox* EchoBox;        // "Echo": what is sent shows in the text area
    TComboBox* LineEndBox;     // the line end that Send adds
    TButton* SendButton;       // "Send"
    TLabel* StatusLine;        // port, speed, link state, the last run's outcome
    // The terminal's tools, beside the input line: the log, time stamps, the hex
    // view in place of the text area, a file sent through the input line's path.
    TButton* ToolsButton;
    TPopupMenu* ToolsMenu;      // opens from ToolsButton
    TMenuItem* LogItem;         // "Start log" (F4), "Stop log" while it runs
    TMenuItem* LogTextItem;     // the log's kind: the text as shown
    TMenuItem* LogRawItem;      // or the raw bytes
    TMenuItem* LogFileItem;     // another file for the next log
    TMenuItem* TimeStampsItem;
    TMenuItem* HexViewItem;
    TMenuItem* SendFileItem;    // "Send file...", "Stop sending the file" while it goes
    std::vector<TMenuItem*> LineDelayItems;  // the pause after each line of a file, by LineDelays
    TMemo* HexMemo;             // the hex view, where the text area stands
    TSaveDialog* LogDialog;
    TOpenDialog* SendFileDialog;
    // Beside the designed controls: the reset of the board, the watch on the chosen
    // file and the recent files.
    TButton* ResetButton;      // "Reset": a pulse on the wired reset line
    TCheckBox* WatchBox;       // "Flash when the file changes"
    TPopupMenu* RecentMenu;    // the files chosen last, on Select HEX-file and Label1
    TPopupMenu* TransferMenu;  // beside the transfer: "Verify", "Read to a file"
    TSaveDialog* SaveDialog1;  // the file "Read to a file" writes

    Session& session;
    // The settings the window holds; the session's.
    TSettings& Settings;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void OnIdlePoll(TObject* Sender, bool& Done);
    void Button2Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void Shape1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Shape1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void ToolButton1Click(TObject* Sender);
    void ToolButton2Click(TObject* Sender);
    void ToolButton4Click(TObject* Sender);
    void ToolButton5Click(TObject* Sender);
    void ToolButton6Click(TObject* Sender);
    void ToolButton7Click(TObject* Sender);
    void ToolButton8Click(TObject* Sender);
    void PlotButtonClick(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button7Click(TObject* Sender);
    void Button8Click(TObject* Sender);
    void Button9Click(TObject* Sender);
    void SendButtonClick(TObject* Sender);
    void InputLineKeyDown(TObject* Sender, int& Key, TShiftState Shift);
    void LineEndBoxChange(TObject* Sender);
    void EchoBoxClick(TObject* Sender);
    void LogItemClick(TObject* Sender);
    void LogTextItemClick(TObject* Sender);
    void LogRawItemClick(TObject* Sender);
    void LogFileItemClick(TObject* Sender);
    void TimeStampsItemClick(TObject* Sender);
    void HexViewItemClick(TObject* Sender);
    void SendFileItemClick(TObject* Sender);
    void LineDelayItemClick(TObject* Sender);
    void ResetButtonClick(TObject* Sender);
    void WatchBoxClick(TObject* Sender);
    void RecentMenuPopup(TObject* Sender);
    void FormDropFiles(TObject* Sender, const std::vector<AnsiString>& paths);
    void VerifyItemClick(TObject* Sender);
    void ReadItemClick(TObject* Sender);

    // The file named on the command line, chosen as the dialog would choose it.
    void OpenFromCommandLine(const AnsiString& path);

    // SessionView: the text area, the status line and the run's input.
    void AppendMemoLine(const AnsiString& text) override;
    void AddMemoLine(const std::string& text) override;
    void ClearMemo() override;
    void ShowStatus(const std::string& text) override;
    void LoopStarts() override;
    BlockCheck BeforeBlock() override;
    TStrings& MemoLines() override;
    void CaretToEnd() override;
    void RepaintMemo() override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void IdleWaitFor(std::intptr_t waitable, int ms) override;
    void ShowStatusLine(const std::string& text) override;
    void PortHeld(bool held) override;
    void SendOff(const std::string& reason) override;
    void RunEnded() override;
    bool StopRequested() const override;

    bool IsOverAbortPanel() const;
    // The live plot's window, made when it is first opened; null before.
    TLivePlotForm* LivePlot() const { return livePlot.get(); }

private:
    void PollTarget(bool& Done);
    void ApplyLoadedSettings();
    void SaveSettings();
    void SaveWindowPlace();
    void ClearText();
    void EchoKey(char key);
    void ShowEnd();
    void GrabGrip(int x, int y);
    void DragGrip(TShiftState shift, int x, int y);
    void SelectHexFile();
    void TransferToPic();
    void OpenWaveformWindow();
    void ChangeSettings();
    void ShowHelp();
    void OpenLivePlot();
    void MakeButtonRow();
    // A row of `height` pixels at the foot of the extra area, the window taller by
    // it; the row's top in the area.
    int AddExtraRow(int height);
    void MakeInputLine();
    void SendInput();
    void InputKey(int& key);
    void ShowInHistory(std::size_t index);
    void ChooseLineEnd();
    void ChooseEcho();
    void ShowInputSettings();
    // The input line on while no exchange holds the port, Send while the port is
    // also open; Send's tooltip says why it is off.
    void ShowInputState();
    void MakeToolsMenu();
    void ToggleLog();
    void ChooseLogKind(LogKind kind);
    bool ChooseLogFile();
    void ChooseTimeStamps();
    void ChooseHexView();
    void ShowHexView();
    void ToggleFileSending();
    void ChooseLineDelay(TObject* item);
    // The menu's captions, checks and what may be chosen, as the session now stands.
    void ShowTerminalTools();
    void MakeLoopRow();
    void MakeStatusLine();
    void MakeFileMenus();
    void SetKeyCommands();
    // `path` chosen as "Select HEX-file" chooses it; false when it cannot be kept.
    bool ChooseFile(const AnsiString& path);
    void DropHexFile(const std::vector<AnsiString>& paths);
    void ShowRecentFiles();
    void ChooseRecentFile(const AnsiString& path);
    void ChooseWatch();
    void ResetBoard();
    void VerifyChip();
    void ReadChipToFile();

    // The size grip's grab point, in the grip's own coordinates.
    std::int32_t GripStartX = 0;
    std::int32_t GripStartY = 0;
    // The lines sent from the input line, oldest first, and the one Up and Down
    // have brought back (the end: none, a fresh line).
    std::vector<AnsiString> history;
    std::size_t historyAt = 0;
    bool portHeld = false;
    std::string sendOff;  // why nothing can be sent now, SendOff's reason
    // A request to close that came during a run, answered when the run has ended.
    bool closeHeld = false;
    // The board's bytes for the hex view, as many as its lines can show.
    HexDump hexDump{static_cast<std::size_t>(DefaultMaxLines) * HexDump::BytesPerLine};
    // The file and the kind of the next log; the file is asked for at the first.
    std::string logFile;
    LogKind logKind = LogKind::Text;
    std::unique_ptr<TLivePlotForm> livePlot;
};
extern TForm1* Form1;
