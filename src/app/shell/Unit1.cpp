#include "app/shell/Unit1.h"

#include "app/help/Help.h"
#include "app/liveplot/LivePlot.h"
#include "app/settings/Unit2.h"
#include "app/waveform/Unit4.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

TForm1* Form1 = nullptr;

namespace {
const TColor WindowGreen = RGB(0, 50, 0);
constexpr const char* SendHint = "Send the line and its line end to the board (Enter)";
// The designed window's outer size, also its smallest.
constexpr int DesignWidth = 520;
constexpr int DesignHeight = 340;
// Above each row of the extra area.
constexpr int ExtraRowGap = 3;
// The pauses after each line of a file sent that the menu offers, in ms.
constexpr std::array<int, 4> LineDelays = {0, 20, 100, 500};
}  // namespace

TForm1::TForm1(Session& session) : session(session), Settings(session.Settings) {
    session.SetView(this);
    SetCaption(" Quorvel");
    SetDesignSize(DesignWidth, DesignHeight, true);
    SetColor(WindowGreen);
    SetPosition(poScreenCenter);
    SetKeyPreview(true);
    // The extra area takes the rows below the designed window; the designed one
    // keeps the rest, and its own controls' anchors hold in it.
    ExtraArea = Make<TArea>(this);
    ExtraArea->SetBounds(0, ClientHeight(), ClientWidth(), 0);
    ExtraArea->SetAlign(alBottom);
    DesignArea = Make<TArea>(this);
    DesignArea->SetAlign(alClient);
    MakeInputLine();

    ImageList1 = Make<TImageList>();
    // By index: the settings button shows image 4, the two hidden buttons 5 and 6.
    for (const char* image : {"open", "program", "link", "link", "settings", "chip", "terminal", "help", "plot"})
        ImageList1->Add(image);

    ToolBar1 = Make<TToolBar>(DesignArea);
    ToolBar1->SetBounds(0, 0, DesignArea->ClientWidth(), 49);
    ToolBar1->SetAnchors(akLeft | akTop | akRight);
    ToolBar1->SetImages(ImageList1);
    ToolBar1->SetButtonSize(40, 38);
    auto toolButton = [this](const char* hint, int image, bool visible) {
        TToolButton* button = Make<TToolButton>(ToolBar1);
        button->SetHint(hint);
        button->SetImageIndex(image);
        button->SetVisible(visible);
        return button;
    };
    ToolButton1 = toolButton("Select HEX-file", 0, true);
    ToolButton2 = toolButton("Open HEX-file and transfer to Pic", 1, true);
    ToolButton4 = toolButton("Comunication  PC <--> target", 3, true);
    ToolButton5 = toolButton("Settings", 4, true);
    ToolButton6 = toolButton("Show connected processor ID", 5, false);
    ToolButton7 = toolButton("Terminal", 6, false);
    ToolButton8 = toolButton("Help", 7, true);
    PlotButton = toolButton("Live plot of the board's values", 8, true);
    ToolBar1->Reflow();
    ToolButton1->OnClick = [this](TObject* s) { ToolButton1Click(s); };
    ToolButton2->OnClick = [this](TObject* s) { ToolButton2Click(s); };
    ToolButton4->OnClick = [this](TObject* s) { ToolButton4Click(s); };
    ToolButton5->OnClick = [this](TObject* s) { ToolButton5Click(s); };
    ToolButton8->OnClick = [this](TObject* s) { ToolButton8Click(s); };
    PlotButton->OnClick = [this](TObject* s) { PlotButtonClick(s); };
    ToolButton6->OnClick = [this](TObject* s) { ToolButton6Click(s); };
    ToolButton7->OnClick = [this](TObject* s) { ToolButton7Click(s); };

    Label1 = Make<TLabel>(DesignArea);
    Label1->SetBounds(2, 53, 506, 17);
    Label1->SetAnchors(akLeft | akTop | akRight);
    Label1->SetFont(13, false, clWhite);
    Label2 = Make<TLabel>(DesignArea);
    Label2->SetBounds(2, 74, 506, 21);
    Label2->SetAnchors(akLeft | akTop | akRight);
    Label2->SetFont(13, true, clWhite);

    Memo1 = Make<TMemo>(DesignArea);
    Memo1->SetBounds(2, 97, 506, 184);
    Memo1->SetAnchors(akLeft | akTop | akRight | akBottom);
    Memo1->SetReadOnly(true);
    Memo1->Lines->Add("");

    MakeButtonRow();

    Panel1 = Make<TPanel>(DesignArea);
    Panel1->SetBounds(120, 144, 245, 45);
    Panel1->SetCaption("Abort programming");
    Panel1->SetColor(RGB(255, 32, 32));
    Panel1->SetFont(24, true, clBlack);
    Panel1->SetVisible(false);

    Shape1 = Make<TShape>(DesignArea);
    Shape1->SetBounds(488, 292, 25, 25);
    Shape1->SetAnchors(akRight | akBottom);
    Shape1->SetBrushColor(clActiveBorder);
    Shape1->SetPenColor(clWhite);
    Shape1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Shape1MouseDown(s, b, sh, x, y);
    };
    Shape1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Shape1MouseMove(s, sh, x, y); };

    MakeToolsMenu();

    OpenDialog1 = Make<TOpenDialog>();
    OpenDialog1->DefaultExt = "hex";
    OpenDialog1->Filter = "HEX files (*.hex)|*.hex";

    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    FormCreate(this);
}

// The commands below the text area, and the diagnostic buttons that never show.
void TForm1::MakeButtonRow() {
    auto button = [this](const char* caption, int left, TAnchors anchors, bool visible) {
        TButton* b = Make<TButton>(DesignArea);
        b->SetCaption(caption);
        b->SetBounds(left, 284, 69, 25);
        b->SetAnchors(anchors);
        b->SetVisible(visible);
        return b;
    };
    Button2 = button("Wait for Pic", 4, akLeft | akBottom, true);
    Button4 = button("Stop waiting", 76, akLeft | akBottom, true);
    Button8 = button("Run", 208, akLeft | akBottom, true);
    Button1 = button("Continue", 284, akLeft | akBottom, true);
    Button3 = button("Clear", 412, akRight | akBottom, true);
    Button2->SetHint("Wait for the bootloader's greeting: reset the board after this");
    Button4->SetHint("Stop waiting for the greeting");
    Button8->SetHint("Run: send the bootloader's run command and wait for its answer");
    Button1->SetHint("Continue: ESC and 'C', the bootloader starts the firmware");
    Button3->SetHint("Clear window");
    // The diagnostic buttons and the identification's are never shown.
    auto hidden = [this](const char* caption, int left) {
        TButton* b = Make<TButton>(DesignArea);
        b->SetCaption(caption);
        b->SetBounds(left, 212, 29, 25);
        b->SetAnchors(akLeft | akBottom);
        b->SetVisible(false);
        return b;
    };
    Button5 = hidden("R", 240);
    Button6 = hidden("W", 272);
    Button7 = hidden("E", 304);
    Button9 = hidden("ID", 348);
    Button5->SetHint("Read command, for diagnosis");
    Button6->SetHint("Write command, for diagnosis");
    Button7->SetHint("Erase command, for diagnosis");
    Button9->SetHint("Show connected processor ID");
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };
    Button8->OnClick = [this](TObject* s) { Button8Click(s); };
    Button9->OnClick = [this](TObject* s) { Button9Click(s); };
}

int TForm1::AddExtraRow(int height) {
    const int top = ExtraArea->Height() + ExtraRowGap;
    SetDesignSize(Width(), Height() + ExtraRowGap + height, true);
    ExtraArea->SetBounds(0, 0, ClientWidth(), top + height);
    ExtraArea->SetAlign(alBottom);
    return top;
}

// In the extra area, below the buttons, a control of its own: only its Send writes
// to the port.
void TForm1::MakeInputLine() {
    const int row = AddExtraRow(23);
    InputLine = Make<TEdit>(ExtraArea);
    InputLine->SetBounds(2, row, 256, 23);
    InputLine->SetAnchors(akLeft | akRight | akTop);
    InputLine->SetHint("Text for the board: Enter sends it, Up and Down bring back what was sent");
    InputLine->OnKeyDown = [this](TObject* s, int& k, TShiftState sh) { InputLineKeyDown(s, k, sh); };
    EchoBox = Make<TCheckBox>(ExtraArea);
    EchoBox->SetCaption("Echo");
    EchoBox->SetFont(11, false, clWhite);
    EchoBox->SetBounds(312, row + 2, 58, 19);
    EchoBox->SetAnchors(akRight | akTop);
    EchoBox->SetHint("Show what is sent in the text area");
    EchoBox->OnClick = [this](TObject* s) { EchoBoxClick(s); };
    LineEndBox = Make<TComboBox>(ExtraArea);
    for (const LineEndChoice& end : LineEnds) LineEndBox->Items->Add(end.caption);
    LineEndBox->SetBounds(372, row, 66, 23);
    LineEndBox->SetAnchors(akRight | akTop);
    LineEndBox->SetHint("The line end that Send adds");
    LineEndBox->OnChange = [this](TObject* s) { LineEndBoxChange(s); };
    SendButton = Make<TButton>(ExtraArea);
    SendButton->SetCaption("Send");
    SendButton->SetBounds(441, row, 67, 23);
    SendButton->SetAnchors(akRight | akTop);
    SendButton->SetHint(SendHint);
    SendButton->OnClick = [this](TObject* s) { SendButtonClick(s); };

    StatusLine = Make<TLabel>(ExtraArea);
    StatusLine->SetBounds(2, AddExtraRow(17), 506, 17);
    StatusLine->SetAnchors(akLeft | akRight | akTop);
    StatusLine->SetFont(11, false, clWhite);
    // The link's state and the last outcome lead; the device, last, gives way first.
    StatusLine->SetEllipsis(elEnd);
}

// Beside the input line, so that no control of the row moves; the hex view stands
// where the text area does and shows in its place.
void TForm1::MakeToolsMenu() {
    ToolsButton = Make<TMenuButton>(ExtraArea);
    ToolsButton->SetCaption("Tools");
    ToolsButton->SetBounds(262, InputLine->Top(), 46, 23);
    ToolsButton->SetAnchors(akRight | akTop);
    ToolsButton->SetHint("The log, time stamps, the hex view and sending a file");
    LogItem = ToolsButton->Add("Start log");
    LogItem->SetShortCut(VK_F1 + 3);
    LogTextItem = ToolsButton->Add("Log the text as shown");
    LogRawItem = ToolsButton->Add("Log the raw bytes");
    LogTextItem->SetCheckable(true);
    LogRawItem->SetCheckable(true);
    LogFileItem = ToolsButton->Add("Log file...");
    ToolsButton->AddSeparator();
    TimeStampsItem = ToolsButton->Add("Time stamps");
    TimeStampsItem->SetCheckable(true);
    HexViewItem = ToolsButton->Add("Hex view");
    HexViewItem->SetCheckable(true);
    ToolsButton->AddSeparator();
    SendFileItem = ToolsButton->Add("Send file...");
    for (const int ms : LineDelays) {
        TMenuItem* item = ToolsButton->Add(ms == 0 ? AnsiString("No pause between lines")
                                                   : "A pause of " + std::to_string(ms) + " ms after each line");
        item->SetCheckable(true);
        item->OnClick = [this](TObject* s) { LineDelayItemClick(s); };
        LineDelayItems.push_back(item);
    }
    LogItem->OnClick = [this](TObject* s) { LogItemClick(s); };
    LogTextItem->OnClick = [this](TObject* s) { LogTextItemClick(s); };
    LogRawItem->OnClick = [this](TObject* s) { LogRawItemClick(s); };
    LogFileItem->OnClick = [this](TObject* s) { LogFileItemClick(s); };
    TimeStampsItem->OnClick = [this](TObject* s) { TimeStampsItemClick(s); };
    HexViewItem->OnClick = [this](TObject* s) { HexViewItemClick(s); };
    SendFileItem->OnClick = [this](TObject* s) { SendFileItemClick(s); };

    HexMemo = Make<TMemo>(DesignArea);
    HexMemo->SetBounds(Memo1->Left(), Memo1->Top(), Memo1->Width(), Memo1->Height());
    HexMemo->SetAnchors(akLeft | akTop | akRight | akBottom);
    HexMemo->SetReadOnly(true);
    HexMemo->SetWordWrap(false);
    HexMemo->SetVisible(false);
    session.JoinReceived(&hexDump);

    LogDialog = Make<TSaveDialog>();
    LogDialog->Title = "Log to file";
    LogDialog->Filter = "Log files (*.log, *.txt)|*.log;*.txt|All files (*)|*";
    SendFileDialog = Make<TOpenDialog>();
    SendFileDialog->Title = "Send file";
    SendFileDialog->Filter = "All files (*)|*";
}

TForm1::~TForm1() {
    if (Application && Application->OnIdle) Application->OnIdle = nullptr;
    session.LeaveReceived(&hexDump);
    session.SetView(nullptr);
}

void TForm1::FormCreate(TObject*) {
    Application->OnIdle = [this](TObject* s, bool& done) { OnIdlePoll(s, done); };
    session.Unit1.PollEnabled = 1;
    session.Unit1.TargetConnected = false;
    ApplyLoadedSettings();
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
    // A stop signal closes the window without the question, and saves as ever.
    if (Settings.Quitconfimation && !Application->StopRequested() &&
        MessageBox("Do You want to quit ?", "Quiting?", MB_YESNO) == IDNO) {
        Action = caNone;
        return;
    }
    SaveWindowPlace();
    session.SaveSettingsAndClose();
}

void TForm1::OnIdlePoll(TObject*, bool& Done) { PollTarget(Done); }
void TForm1::Button2Click(TObject*) { session.WaitForPic(); }
void TForm1::Button4Click(TObject*) { session.StopWaiting(); }
void TForm1::Button1Click(TObject*) { session.ContinueFirmware(); }
void TForm1::Button3Click(TObject*) { ClearText(); }
void TForm1::FormKeyPress(TObject*, char& Key) { EchoKey(Key); }
void TForm1::Shape1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) { GrabGrip(X, Y); }
void TForm1::Shape1MouseMove(TObject*, TShiftState Shift, int X, int Y) { DragGrip(Shift, X, Y); }
void TForm1::ToolButton1Click(TObject*) { SelectHexFile(); }
void TForm1::ToolButton2Click(TObject*) { TransferToPic(); }
void TForm1::ToolButton4Click(TObject*) { OpenWaveformWindow(); }
void TForm1::ToolButton5Click(TObject*) { ChangeSettings(); }
// The two hidden buttons have no function of their own.
void TForm1::ToolButton6Click(TObject*) {}
void TForm1::ToolButton7Click(TObject*) {}
void TForm1::ToolButton8Click(TObject*) { ShowHelp(); }
void TForm1::PlotButtonClick(TObject*) { OpenLivePlot(); }
void TForm1::Button5Click(TObject*) { session.SendDiagnosticRead(); }
void TForm1::Button6Click(TObject*) { session.SendDiagnosticWrite(); }
void TForm1::Button7Click(TObject*) { session.SendDiagnosticErase(); }
void TForm1::Button8Click(TObject*) { session.SendRun(); }
void TForm1::Button9Click(TObject*) { session.IdentifyProcessor(); }
void TForm1::SendButtonClick(TObject*) { SendInput(); }
void TForm1::InputLineKeyDown(TObject*, int& Key, TShiftState) { InputKey(Key); }
void TForm1::LineEndBoxChange(TObject*) { ChooseLineEnd(); }
void TForm1::EchoBoxClick(TObject*) { ChooseEcho(); }
void TForm1::LogItemClick(TObject*) { ToggleLog(); }
void TForm1::LogTextItemClick(TObject*) { ChooseLogKind(LogKind::Text); }
void TForm1::LogRawItemClick(TObject*) { ChooseLogKind(LogKind::Raw); }
void TForm1::LogFileItemClick(TObject*) { ChooseLogFile(); }
void TForm1::TimeStampsItemClick(TObject*) { ChooseTimeStamps(); }
void TForm1::HexViewItemClick(TObject*) { ChooseHexView(); }
void TForm1::SendFileItemClick(TObject*) { ToggleFileSending(); }
void TForm1::LineDelayItemClick(TObject* Sender) { ChooseLineDelay(Sender); }

// The abort panel shows only while a run's block loop goes on.
void TForm1::PollTarget(bool& Done) {
    Panel1->SetVisible(false);
    session.Poll(Done);
}

void TForm1::ApplyLoadedSettings() {
    TIniFile& ini = *session.SettingsFile();
    const int top = ini.ReadInteger("Form", "Top", 100);
    const int left = ini.ReadInteger("Form", "Left", 180);
    SetTop(top);
    SetLeft(left);
    session.LoadSettings();
    Label1->SetCaption(session.Unit1.HexFileName);
    const bool sizeKnown = Settings.ChSize >= 0 && Settings.ChSize < static_cast<int>(FontSizes.size());
    Memo1->SetFontPoints(FontSizes[static_cast<std::size_t>(sizeKnown ? Settings.ChSize : TSettings{}.ChSize)]);
    // How many lines and characters the text area keeps of what the target sends,
    // so that memory stays bounded however long it runs, with line breaks or
    // without. Read when present and never written, so that the file keeps the
    // shape the close gives it.
    const int maxLines = ini.ReadInteger("Editor", "MaxLines", DefaultMaxLines);
    Memo1->Lines->SetMaxCount(maxLines > 0 ? maxLines : DefaultMaxLines);
    const int maxBytes = ini.ReadInteger("Editor", "MaxBytes", DefaultMaxBytes);
    Memo1->Lines->SetMaxBytes(static_cast<std::size_t>(maxBytes > 0 ? maxBytes : DefaultMaxBytes));
    HexMemo->Lines->SetMaxCount(DefaultMaxLines);

    ShowInputSettings();
    ShowTerminalTools();
    // Where the window was left, when it still fits a screen; the first start centres it.
    PlaceOnScreen(left, top, ini.ReadInteger("Form", "Width", 0), ini.ReadInteger("Form", "Height", 0));
    // After the size: the hex view widens the window where its lines need it.
    ShowHexView();
}

void TForm1::SaveWindowPlace() {
    TIniFile& ini = *session.SettingsFile();
    ini.WriteInteger("Form", "Top", Top());
    ini.WriteInteger("Form", "Left", Left());
    ini.WriteInteger("Form", "Width", Width());
    ini.WriteInteger("Form", "Height", Height());
}

void TForm1::ClearText() { ClearMemo(); }

// Typed keys are only shown, never sent: the target's input is its own business.
void TForm1::EchoKey(char key) {
    TStrings& lines = *Memo1->Lines;
    const int n = lines.Count();
    if (key == '\r') {
        lines.Add("");
    } else {
        const AnsiString shown = EchoedKeyText(key);
        if (n == 0) lines.Add(shown);
        else lines.AppendTo(n - 1, shown);
    }
    ShowEnd();
}

void TForm1::GrabGrip(int x, int y) {
    GripStartX = x;
    GripStartY = y;
}

// The grip moves with the window's corner, so the pointer's place in it is the
// grab point again after each resize, and the corner follows the pointer.
void TForm1::DragGrip(TShiftState shift, int x, int y) {
    if (!(shift & ssLeft)) return;
    SetWidth(Width() + (x - GripStartX));
    SetHeight(Height() + (y - GripStartY));
}

void TForm1::SelectHexFile() {
    OpenDialog1->FileName = session.HexFileDialogStart();
    if (!OpenDialog1->Execute()) return;
    // The path is kept in the settings file, one line per key: a line break in it
    // cannot be written there, so such a file is not taken.
    if (OpenDialog1->FileName.find_first_of("\r\n") != AnsiString::npos) {
        MessageBox("This file cannot be used: its path holds a line break, which the settings file cannot keep. "
                   "Rename the file or its folder and select it again.",
                   "Select HEX-file", MB_OK);
        return;
    }
    session.ChooseHexFile(OpenDialog1->FileName);
    Label1->SetCaption(session.Unit1.HexFileName);
}

void TForm1::TransferToPic() {
    ToolButton2->Repaint();
    session.TransferOrArm();
}

// Opening the waveform window also waits for the bootloader's greeting.
void TForm1::OpenWaveformWindow() {
    session.AwaitGreeting();
    Form4->ShowModal();
}

// OK and Cancel alike reopen the port with the settings as they now stand.
void TForm1::ChangeSettings() {
    const PortInUse before = session.PortBeforeSettings();
    Form2->Execute();
    session.ApplyPortSettings(before);
}

void TForm1::ShowHelp() {
    Form3->Show();
    Form3->SetFocus();
}

// Beside the main window, which keeps its input: the plot takes the values of
// the terminal's bytes while it is open.
void TForm1::OpenLivePlot() {
    if (!livePlot) livePlot = std::make_unique<TLivePlotForm>(session);
    livePlot->Open();
}

// What was sent goes into the history, and the line is emptied for the next; a
// line that could not be sent stays, selected, so that what is typed next takes
// its place instead of joining it, and Enter sends it as it stands; Send's tooltip
// and the status line say why.
void TForm1::SendInput() {
    const AnsiString text = InputLine->Text();
    if (!session.SendText(text)) {
        InputLine->SelectAll();
        return;
    }
    if (Settings.Echo) session.EchoSent(text);
    if (!text.empty() && (history.empty() || history.back() != text)) history.push_back(text);
    historyAt = history.size();
    InputLine->SetText("");
}

void TForm1::InputKey(int& key) {
    if (key == VK_RETURN) SendInput();
    else if (key == VK_UP && historyAt > 0) ShowInHistory(historyAt - 1);
    else if (key == VK_DOWN && historyAt < history.size()) ShowInHistory(historyAt + 1);
    key = 0;
}

void TForm1::ShowInHistory(std::size_t index) {
    historyAt = index;
    InputLine->SetText(index < history.size() ? history[index] : AnsiString());
}

void TForm1::ChooseLineEnd() { Settings.LineEnd = LineEndBox->ItemIndex(); }
void TForm1::ChooseEcho() { Settings.Echo = EchoBox->Checked(); }

// An index that names no line end (a hand-edited file) shows and sends none.
void TForm1::ShowInputSettings() {
    const bool known = Settings.LineEnd >= 0 && Settings.LineEnd < static_cast<int>(LineEnds.size());
    if (!known) Settings.LineEnd = 0;
    LineEndBox->SetItemIndex(Settings.LineEnd);
    EchoBox->SetChecked(Settings.Echo);
}

// The log goes on with the file it had; the first start, or "Log file...", asks
// for one. A file that holds something already is added to or replaced, as asked.
void TForm1::ToggleLog() {
    if (session.Logging()) {
        session.StopLog();
    } else if (!logFile.empty() || ChooseLogFile()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(logFile, error);
        const bool append = !error && size > 0 &&
                            MessageBox(logFile + " holds " + LogSizeText(size) +
                                           " already.\n\nYes adds the log at its end, No replaces the file.",
                                       "Log", MB_YESNO) == IDYES;
        session.StartLog(logFile, logKind, append);
    }
    ShowTerminalTools();
}

void TForm1::ChooseLogKind(LogKind kind) {
    logKind = kind;
    ShowTerminalTools();
}

bool TForm1::ChooseLogFile() {
    LogDialog->FileName = logFile;
    if (!LogDialog->Execute()) return false;
    logFile = LogDialog->FileName;
    return true;
}

void TForm1::ChooseTimeStamps() { Settings.TimeStamps = TimeStampsItem->Checked(); }

void TForm1::ChooseHexView() {
    Settings.HexView = HexViewItem->Checked();
    ShowHexView();
}

// Both forms are kept as the bytes come: a switch shows the other at once, the
// hex view at its end, from where it follows what comes. Its lines are shown in
// the text area's type, whole: the window widens for them where it must.
void TForm1::ShowHexView() {
    HexViewItem->SetChecked(Settings.HexView);
    hexDump.ShowIn(nullptr);
    if (Settings.HexView) {
        HexMemo->Clear();
        HexMemo->FlushView();
        hexDump.ShowIn(HexMemo->Lines);
        HexMemo->SetSelStart(HexMemo->Lines->TextLength());
        HexMemo->SetFontPoints(Memo1->FontPoints());
        const int missing = HexMemo->ShownTextWidth(AnsiString(HexDump::LineLength, '0')) - HexMemo->TextRoom();
        if (missing > 0) SetWidth(std::min(Width() + missing + 2, ScreenWidth()));
    }
    HexMemo->SetVisible(Settings.HexView);
    Memo1->SetVisible(!Settings.HexView);
}

void TForm1::ToggleFileSending() {
    if (session.SendingFile()) session.StopSendingFile();
    else if (SendFileDialog->Execute()) session.SendFile(SendFileDialog->FileName);
    ShowTerminalTools();
}

void TForm1::ChooseLineDelay(TObject* item) {
    for (std::size_t i = 0; i < LineDelayItems.size(); ++i)
        if (LineDelayItems[i] == item) Settings.LineDelay = LineDelays[i];
    ShowTerminalTools();
}

void TForm1::ShowTerminalTools() {
    const bool logging = session.Logging();
    LogItem->SetCaption(logging ? "Stop log" : "Start log");
    LogTextItem->SetChecked(logKind == LogKind::Text);
    LogRawItem->SetChecked(logKind == LogKind::Raw);
    // The kind and the file are chosen before a log starts.
    LogTextItem->SetEnabled(!logging);
    LogRawItem->SetEnabled(!logging);
    LogFileItem->SetEnabled(!logging);
    TimeStampsItem->SetChecked(Settings.TimeStamps);
    SendFileItem->SetCaption(session.SendingFile() ? "Stop sending the file" : "Send file...");
    for (std::size_t i = 0; i < LineDelayItems.size(); ++i)
        LineDelayItems[i]->SetChecked(Settings.LineDelay == LineDelays[i]);
}

void TForm1::AppendMemoLine(const AnsiString& text) {
    Memo1->Lines->Add(text);
    Memo1->Lines->Add("");
    ShowEnd();
}

void TForm1::AddMemoLine(const std::string& text) {
    Memo1->Lines->Add(text);
    Memo1->ShowEnd();
}

// The program's own lines and the keys typed come into view wherever the view was
// scrolled to; only the board's text leaves a view scrolled back where it is.
void TForm1::ShowEnd() {
    CaretToEnd();
    Memo1->ShowEnd();
}

// The hex view shows the bytes since the text area was last emptied.
void TForm1::ClearMemo() {
    Memo1->Clear();
    hexDump.Clear();
}

void TForm1::ShowStatus(const std::string& text) {
    Label2->SetCaption(text);
    Label2->Repaint();
}

void TForm1::LoopStarts() {
    Panel1->SetVisible(true);
    Panel1->Repaint();
}

// During the run the run owns the input: once per block the pending events are
// handled with the input discarded, so the windows repaint, and a click on the
// abort panel ends the run. A request to close waits for the run's end; a stop
// signal ends the run here.
BlockCheck TForm1::BeforeBlock() {
    const TApplication::TRunEvents events = Application->ProcessRunEvents();
    if (events.closeRequested) closeHeld = true;
    if (Application->StopRequested()) return BlockCheck::Quit;
    if (events.leftButtonDown && IsOverAbortPanel()) return BlockCheck::Abort;
    return BlockCheck::Go;
}

bool TForm1::IsOverAbortPanel() const {
    const TPoint cursor = GetCursorPos();
    const TPoint origin = Panel1->ScreenOrigin();
    return origin.x < cursor.x && cursor.x < origin.x + Panel1->Width() && origin.y < cursor.y &&
           cursor.y < origin.y + Panel1->Height();
}

TStrings& TForm1::MemoLines() { return *Memo1->Lines; }

void TForm1::CaretToEnd() {
    const std::size_t length = Memo1->Lines->TextLength();
    Memo1->SetSelStart(length > 0 ? length - 1 : 0);
}

void TForm1::RepaintMemo() { Memo1->Repaint(); }

void TForm1::ShowError(const std::string& text, const std::string& caption) { MessageBox(text, caption, MB_OK); }

void TForm1::IdleWaitFor(std::intptr_t waitable, int ms) { Application->IdleWaitFor(waitable, ms); }

// The log and the file being sent show in the status line, and the menu follows
// them when they end by themselves.
void TForm1::ShowStatusLine(const std::string& text) {
    StatusLine->SetCaption(text);
    StatusLine->Repaint();
    ShowTerminalTools();
}

void TForm1::PortHeld(bool held) {
    portHeld = held;
    ShowInputState();
}

void TForm1::SendOff(const std::string& reason) {
    sendOff = reason;
    ShowInputState();
}

void TForm1::ShowInputState() {
    InputLine->SetEnabled(!portHeld);
    SendButton->SetEnabled(!portHeld && sendOff.empty());
    SendButton->SetHint(sendOff.empty() ? std::string(SendHint) : "Nothing can be sent: " + sendOff);
}

// The close that the run held back, with its question if one is asked.
void TForm1::RunEnded() {
    Panel1->SetVisible(false);
    if (!closeHeld && !Application->StopRequested()) return;
    closeHeld = false;
    Close();
}

bool TForm1::StopRequested() const { return Application->StopRequested(); }
