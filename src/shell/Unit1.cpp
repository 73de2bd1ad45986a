/*
 * Builds the main window, wires its events and carries the settings between the settings file and
 * the window. The constructor makes the controls first and calls FormCreate last, which hooks the
 * idle polling, opens the settings file and runs LoadSettings. Loaded values go into Settings and
 * Unit1 and partly straight into the controls. On closing, FormClose may ask first, then saves,
 * releases the settings file and closes the port, in that order.
 */
#include "shell/Unit1.h"

#include "serial/CommPort.h"

TUnit1State Unit1;
TForm1* Form1 = nullptr;

namespace {
const TColor WindowGreen = RGB(0, 50, 0);
const TColor ActiveBorder = RGB(180, 180, 180);
}  // namespace

AnsiString SettingsFileName(const AnsiString& exeName) {
    const auto slash = exeName.find_last_of("/\\");
    const auto dot = exeName.find_last_of('.');
    // A dot counts as the start of an extension only behind the last slash. "/opt/app.d/tool" has
    // its dot in a folder name and becomes "/opt/app.d/tool.LOG", while "/opt/tool.exe" becomes
    // "/opt/tool.LOG".
    const bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
    return (hasExtension ? exeName.substr(0, dot) : exeName) + ".LOG";
}

TForm1::TForm1() {
    SetCaption(" Quorvel");
    SetDesignSize(520, 340, true);
    SetColor(WindowGreen);
    SetPosition(poScreenCenter);
    // Lets the form see a key before the focused control does, so FormKeyPress works wherever the
    // focus is.
    SetKeyPreview(true);

    ImageList1 = Make<TImageList>();
    // By index: the settings button shows image 4, the two hidden buttons 5 and 6.
    for (const char* image : {"open", "program", "link", "link", "settings", "chip", "terminal", "help"})
        ImageList1->Add(image);

    ToolBar1 = Make<TToolBar>(this);
    ToolBar1->SetBounds(0, 0, ClientWidth(), 49);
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
    ToolBar1->Reflow();
    ToolButton6->OnClick = [this](TObject* s) { ToolButton6Click(s); };
    ToolButton7->OnClick = [this](TObject* s) { ToolButton7Click(s); };

    Label1 = Make<TLabel>(this);
    Label1->SetBounds(2, 53, 506, 17);
    Label1->SetAnchors(akLeft | akTop | akRight);
    Label1->SetFont(13, false, clWhite);
    Label2 = Make<TLabel>(this);
    Label2->SetBounds(2, 74, 506, 21);
    Label2->SetAnchors(akLeft | akTop | akRight);
    Label2->SetFont(13, true, clWhite);

    Memo1 = Make<TMemo>(this);
    Memo1->SetBounds(2, 97, 506, 184);
    Memo1->SetAnchors(akLeft | akTop | akRight | akBottom);
    Memo1->SetReadOnly(true);
    // Starts the memo with the same empty last line that AppendMemoLine leaves behind its text.
    Memo1->Lines->Add("");

    // Makes one button of the bottom row. Place and size are fixed except for the left edge, and
    // the anchors decide which side the button follows when the window is resized.
    auto button = [this](const char* caption, int left, TAnchors anchors, bool visible) {
        TButton* b = Make<TButton>(this);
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
    Button3->SetHint("Clear window");
    // R, W and E lie on the same spot at 148 and start hidden, so showing more than one at a time
    // would make them cover each other.
    Button5 = button("R", 148, akLeft | akBottom, false);
    Button6 = button("W", 148, akLeft | akBottom, false);
    Button7 = button("E", 148, akLeft | akBottom, false);
    Button9 = button("ID", 356, akLeft | akBottom, false);
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };

    // Lies over the memo, whose area encloses it, and stays hidden until it is needed.
    Panel1 = Make<TPanel>(this);
    Panel1->SetBounds(120, 144, 245, 45);
    Panel1->SetCaption("Abort programming");
    Panel1->SetColor(RGB(255, 32, 32));
    Panel1->SetFont(24, true, clBlack);
    Panel1->SetVisible(false);

    ProcList = Make<TListBox>(this);
    ProcList->SetVisible(false);

    Shape1 = Make<TShape>(this);
    Shape1->SetBounds(488, 292, 25, 25);
    Shape1->SetAnchors(akRight | akBottom);
    Shape1->SetBrushColor(ActiveBorder);
    Shape1->SetPenColor(clWhite);
    Shape1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        Shape1MouseDown(s, b, sh, x, y);
    };
    Shape1->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { Shape1MouseMove(s, sh, x, y); };

    OpenDialog1 = Make<TOpenDialog>();
    OpenDialog1->DefaultExt = "hex";
    OpenDialog1->Filter = "HEX files (*.hex)|*.hex";

    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
    // Must stay the last step: LoadSettings, which this calls, writes to Label1 and Memo1, and
    // those pointers are not set before the controls above are made.
    FormCreate(this);
}

// The idle handler captures this form, so it has to go before the form does; otherwise the next
// idle moment would call into a destroyed object. Application is tested because it may be null by
// then.
TForm1::~TForm1() {
    if (Application && Application->OnIdle) Application->OnIdle = nullptr;
}

void TForm1::FormCreate(TObject*) {
    Application->OnIdle = [this](TObject* s, bool& done) { OnIdlePoll(s, done); };
    Unit1.PollEnabled = 1;
    FirstIdle = true;
    Unit1.TargetConnected = false;
    // Has to exist before LoadSettings, which dereferences it. It is kept after loading because
    // SaveSettings writes through the same object.
    SettingsFile = std::make_unique<TIniFile>(SettingsFileName(Application->ExeName()));
    LoadSettings();
}

// Each value is read with a default, so a missing file or key still gives a defined setting.
void TForm1::LoadSettings() {
    TIniFile& ini = *SettingsFile;
    const int top = ini.ReadInteger("Form", "Top", 100);
    const int left = ini.ReadInteger("Form", "Left", 180);
    SetTop(top);
    SetLeft(left);
    Settings.Quitconfimation = ini.ReadBool("General", "Quitconfimation", true);
    Unit1.HexFileName = ini.ReadString("General", "OpenFile", "");
    Label1->SetCaption(Unit1.HexFileName);
    Settings.ChSize = ini.ReadInteger("Editor", "ChSize", 2);
    // An index outside the table, such as -1 or FontSizes.size(), picks the default size for the
    // memo. Only the font falls back: Settings.ChSize keeps the stored number, and SaveSettings
    // writes that number again.
    const int size = Settings.ChSize >= 0 && Settings.ChSize < static_cast<int>(FontSizes.size())
                         ? Settings.ChSize
                         : TSettings{}.ChSize;
    Memo1->SetFontPoints(FontSizes[static_cast<std::size_t>(size)]);
    Settings.IO_Comm_Port = ini.ReadInteger("IO", "IO_Comm_Port", 1);
    Settings.IO_Comm_Baud = ini.ReadInteger("IO", "IO_Comm_Baud", 0);
    Settings.IO_Comm_Prog_Baud = ini.ReadInteger("IO", "IO_Comm_Prog_Baud", 0);
    Settings.IO_Comm_Reset = ini.ReadInteger("IO", "IO_Comm_Reset", 0);
    Settings.IO_Comm_DTR = ini.ReadInteger("IO", "IO_Comm_DTR", 1);
    Settings.IO_Comm_RTS = ini.ReadInteger("IO", "IO_Comm_RTS", 0);
    Settings.IO_Comm_Reset_T = ini.ReadInteger("IO", "IO_Comm_Reset_T", 40);
    Settings.IO_Comm_wloop = ini.ReadInteger("IO", "IO_Comm_wloop", 40);
    Settings.IO_Comm_ahead = ini.ReadInteger("IO", "IO_Comm_ahead", 20);
    Settings.IO_NoInputErr = ini.ReadBool("IO", "IO_NoInputErr", false);
    Settings.Processor_typ = ini.ReadInteger("Processor", "Processor_typ", 1);

    // Where the window was left, when it still fits a screen; the first start centres it.
    PlaceOnScreen(left, top, ini.ReadInteger("Form", "Width", 0), ini.ReadInteger("Form", "Height", 0));

    // The devices that stand for the COM names on this system.
    std::map<std::string, std::string> devices;
    // Each key of the section is a port name and its value the device, so the section may hold any
    // number of ports.
    for (const std::string& name : ini.ReadSection("Ports")) devices[name] = ini.ReadString("Ports", name, "");
    SetPortDevices(std::move(devices));
}

// Section and key names must match LoadSettings letter for letter, "Quitconfimation" included, or
// the value comes back as its default at the next start. The "Ports" section is read there but not
// written here.
void TForm1::SaveSettings() {
    TIniFile& ini = *SettingsFile;
    ini.WriteInteger("Form", "Top", Top());
    ini.WriteInteger("Form", "Left", Left());
    ini.WriteInteger("Form", "Width", Width());
    ini.WriteInteger("Form", "Height", Height());
    ini.WriteBool("General", "Quitconfimation", Settings.Quitconfimation);
    ini.WriteString("General", "OpenFile", Unit1.HexFileName);
    ini.WriteInteger("Editor", "ChSize", Settings.ChSize);
    ini.WriteInteger("IO", "IO_Comm_Port", Settings.IO_Comm_Port);
    ini.WriteInteger("IO", "IO_Comm_Baud", Settings.IO_Comm_Baud);
    ini.WriteInteger("IO", "IO_Comm_Prog_Baud", Settings.IO_Comm_Prog_Baud);
    ini.WriteInteger("IO", "IO_Comm_Reset", Settings.IO_Comm_Reset);
    ini.WriteInteger("IO", "IO_Comm_DTR", Settings.IO_Comm_DTR);
    ini.WriteInteger("IO", "IO_Comm_RTS", Settings.IO_Comm_RTS);
    ini.WriteInteger("IO", "IO_Comm_Reset_T", Settings.IO_Comm_Reset_T);
    ini.WriteInteger("IO", "IO_Comm_wloop", Settings.IO_Comm_wloop);
    ini.WriteInteger("IO", "IO_Comm_ahead", Settings.IO_Comm_ahead);
    ini.WriteBool("IO", "IO_NoInputErr", Settings.IO_NoInputErr);
    ini.WriteInteger("Processor", "Processor_typ", Settings.Processor_typ);
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
    // The question is asked only when the setting is on. A No sets caNone and leaves before
    // anything is saved or closed, so the program carries on with its port and settings file as
    // they were.
    if (Settings.Quitconfimation &&
        MessageBox("Do You want to quit ?", "Quiting?", MB_YESNO) == IDNO) {
        Action = caNone;
        return;
    }
    // Saving comes before the reset, since SaveSettings dereferences the pointer that the reset
    // makes null.
    SaveSettings();
    SettingsFile.reset();
    TargetPort.Close();
}

void TForm1::AppendMemoLine(const AnsiString& text) {
    Memo1->Lines->Add(text);
    Memo1->Lines->Add("");
    // Comes after both additions, because the caret position is worked out from the full text
    // length.
    CaretToEnd();
}

void TForm1::CaretToEnd() {
    const std::size_t length = Memo1->Lines->TextLength();
    // One before the end: a length of 120 gives 119. An empty memo gives 0, because subtracting
    // from an unsigned 0 would wrap round to a huge position.
    Memo1->SetSelStart(length > 0 ? length - 1 : 0);
}
