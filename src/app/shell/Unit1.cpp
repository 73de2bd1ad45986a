#include "app/shell/Unit1.h"

#include "serial/CommPort.h"

#include <map>
#include <variant>

TUnit1State Unit1;
TForm1* Form1 = nullptr;
THexImage HexImage;
std::function<AnsiString()> SettingsFileHook;
TProcessorLayout ProcessorLayout;

namespace {
const TColor WindowGreen = RGB(0, 50, 0);
}  // namespace

AnsiString SettingsFileName(const AnsiString& exeName) {
    const auto slash = exeName.find_last_of("/\\");
    const auto dot = exeName.find_last_of('.');
    const bool hasExtension = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
    return (hasExtension ? exeName.substr(0, dot) : exeName) + ".LOG";
}

TForm1::TForm1() {
    SetCaption(" Quorvel");
    SetDesignSize(520, 340, true);
    SetColor(WindowGreen);
    SetPosition(poScreenCenter);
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
    ToolButton1->OnClick = [this](TObject* s) { ToolButton1Click(s); };
    ToolButton2->OnClick = [this](TObject* s) { ToolButton2Click(s); };
    ToolButton4->OnClick = [this](TObject* s) { ToolButton4Click(s); };
    ToolButton5->OnClick = [this](TObject* s) { ToolButton5Click(s); };
    ToolButton8->OnClick = [this](TObject* s) { ToolButton8Click(s); };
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
    Memo1->Lines->Add("");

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
    // The diagnostic buttons and the identification's are never shown.
    auto hidden = [this](const char* caption, int left) {
        TButton* b = Make<TButton>(this);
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
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };
    Button8->OnClick = [this](TObject* s) { Button8Click(s); };
    Button9->OnClick = [this](TObject* s) { Button9Click(s); };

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
    Shape1->SetBrushColor(clActiveBorder);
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
    FormCreate(this);
}

TForm1::~TForm1() {
    if (Application && Application->OnIdle) Application->OnIdle = nullptr;
}

void TForm1::FormCreate(TObject*) {
    Application->OnIdle = [this](TObject* s, bool& done) { OnIdlePoll(s, done); };
    Unit1.PollEnabled = 1;
    FirstIdle = true;
    Unit1.TargetConnected = false;
    SettingsFile = std::make_unique<TIniFile>(SettingsFileHook ? SettingsFileHook()
                                                                : SettingsFileName(Application->ExeName()));
    LoadSettings();
}

namespace {

// The settings file's keys besides the window's place, in the order they are read
// and written; a key's default is the value a fresh TSettings holds.
struct SettingKey {
    const char* section;
    const char* key;
    std::variant<bool TForm1::TSettings::*, std::int32_t TForm1::TSettings::*, AnsiString*> field;
};

using S = TForm1::TSettings;
const SettingKey SettingKeys[] = {
    {"General", "Quitconfimation", &S::Quitconfimation},
    {"General", "OpenFile", &Unit1.HexFileName},
    {"Editor", "ChSize", &S::ChSize},
    {"IO", "IO_Comm_Port", &S::IO_Comm_Port},
    {"IO", "IO_Comm_Baud", &S::IO_Comm_Baud},
    {"IO", "IO_Comm_Prog_Baud", &S::IO_Comm_Prog_Baud},
    {"IO", "IO_Comm_Reset", &S::IO_Comm_Reset},
    {"IO", "IO_Comm_DTR", &S::IO_Comm_DTR},
    {"IO", "IO_Comm_RTS", &S::IO_Comm_RTS},
    {"IO", "IO_Comm_Reset_T", &S::IO_Comm_Reset_T},
    {"IO", "IO_Comm_wloop", &S::IO_Comm_wloop},
    {"IO", "IO_Comm_ahead", &S::IO_Comm_ahead},
    {"IO", "IO_NoInputErr", &S::IO_NoInputErr},
    {"Processor", "Processor_typ", &S::Processor_typ},
};

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

}  // namespace

void TForm1::LoadSettings() {
    TIniFile& ini = *SettingsFile;
    const int top = ini.ReadInteger("Form", "Top", 100);
    const int left = ini.ReadInteger("Form", "Left", 180);
    SetTop(top);
    SetLeft(left);
    const TSettings defaults;
    for (const SettingKey& k : SettingKeys) {
        std::visit(Overload{
                       [&](bool TSettings::*m) { Settings.*m = ini.ReadBool(k.section, k.key, defaults.*m); },
                       [&](std::int32_t TSettings::*m) {
                           Settings.*m = ini.ReadInteger(k.section, k.key, defaults.*m);
                       },
                       [&](AnsiString* text) { *text = ini.ReadString(k.section, k.key, ""); },
                   },
                   k.field);
    }
    Label1->SetCaption(Unit1.HexFileName);
    const bool sizeKnown = Settings.ChSize >= 0 && Settings.ChSize < static_cast<int>(FontSizes.size());
    Memo1->SetFontPoints(FontSizes[static_cast<std::size_t>(sizeKnown ? Settings.ChSize : defaults.ChSize)]);
    // How many lines the text area keeps of what the target sends, so that memory
    // stays bounded however long it runs. Read when present and never written, so
    // that the file keeps the shape the close gives it.
    const int maxLines = ini.ReadInteger("Editor", "MaxLines", DefaultMaxLines);
    Memo1->Lines->SetMaxCount(maxLines > 0 ? maxLines : DefaultMaxLines);

    // Where the window was left, when it still fits a screen; the first start centres it.
    PlaceOnScreen(left, top, ini.ReadInteger("Form", "Width", 0), ini.ReadInteger("Form", "Height", 0));

    // The devices that stand for the COM names on this system.
    std::map<std::string, std::string> devices;
    for (const std::string& name : ini.ReadSection("Ports")) devices[name] = ini.ReadString("Ports", name, "");
    SetPortDevices(std::move(devices));
}

void TForm1::SaveSettings() {
    TIniFile& ini = *SettingsFile;
    ini.WriteInteger("Form", "Top", Top());
    ini.WriteInteger("Form", "Left", Left());
    ini.WriteInteger("Form", "Width", Width());
    ini.WriteInteger("Form", "Height", Height());
    for (const SettingKey& k : SettingKeys) {
        std::visit(Overload{
                       [&](bool TSettings::*m) { ini.WriteBool(k.section, k.key, Settings.*m); },
                       [&](std::int32_t TSettings::*m) { ini.WriteInteger(k.section, k.key, Settings.*m); },
                       [&](AnsiString* text) { ini.WriteString(k.section, k.key, *text); },
                   },
                   k.field);
    }
    // The devices chosen in the settings dialog, with the names they stand for.
    for (const auto& [name, device] : PortDeviceMap()) ini.WriteString("Ports", name, device);
}

void TForm1::FormClose(TObject*, TCloseAction& Action) {
    // A stop signal closes the window without the question, and saves as ever.
    if (Settings.Quitconfimation && !Application->StopRequested() &&
        MessageBox("Do You want to quit ?", "Quiting?", MB_YESNO) == IDNO) {
        Action = caNone;
        return;
    }
    SaveSettings();
    SettingsFile.reset();
    TargetPort.Close();
}

void TForm1::AppendMemoLine(const AnsiString& text) {
    Memo1->Lines->Add(text);
    Memo1->Lines->Add("");
    CaretToEnd();
}

void TForm1::CaretToEnd() {
    const std::size_t length = Memo1->Lines->TextLength();
    Memo1->SetSelStart(length > 0 ? length - 1 : 0);
}
