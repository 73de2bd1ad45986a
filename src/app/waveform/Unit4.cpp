// The waveform window's controls, and its capture commands: "Load" and "Save" of
// wave files and the rebuild of the wave list after a new capture.
#include "app/waveform/Unit4.h"

#include "base/Files.h"
#include "core/waveform/WaveFile.h"

#include <algorithm>
#include <string>

TFormOnFirstUse<TForm4> Form4;

namespace {

// The page's room inside the page control as designed, so that the anchors of what
// stands on a page keep the designed distances to its edges.
constexpr int PageWidth = 831;
constexpr int PageHeight = 455;

constexpr int DesignWidth = 848;
constexpr int DesignHeight = 546;

// The status box's designed width, and the room between it and "Abort Transfer".
constexpr int StatusWidth = 121;
constexpr int StatusGap = 3;

// The file types of "Save", by their place in its list.
constexpr int SaveAsWaveFile = 1;
constexpr int SaveAsTable = 2;
constexpr int SaveAsPicture = 3;

}  // namespace

TForm4::TForm4(Session& session) : session(session) {
    SetCaption("Form4");
    // The design is the least size: the plot grows with the window, never shrinks.
    SetDesignSize(DesignWidth, DesignHeight, true);
    SetPosition(poScreenCenter);

    auto button = [this](TWinControl* parent, const char* caption, int left, int top, int width, int height) {
        TButton* b = Make<TButton>(parent);
        b->SetCaption(caption);
        b->SetBounds(left, top, width, height);
        return b;
    };
    Button1 = button(this, "Load", 4, 4, 53, 25);
    Button2 = button(this, "Save", 60, 4, 53, 25);
    Button3 = button(this, "PC --> ", 136, 4, 53, 25);
    Button4 = button(this, "--> PC", 192, 4, 53, 25);
    Edit1 = Make<TEdit>(this);
    Edit1->SetBounds(248, 4, StatusWidth, 21);
    Edit1->SetReadOnly(true);
    Button5 = button(this, "Abort Transfer", 372, 4, 85, 25);

    PageControl1 = Make<TPageControl>(this);
    PageControl1->SetBounds(0, 36, 839, 483);
    PageControl1->SetAnchors(akLeft | akTop | akRight | akBottom);
    TabSheet1 = Make<TTabSheet>(PageControl1, "TabSheet1");
    TabSheet2 = Make<TTabSheet>(PageControl1, "TabSheet2");
    TabSheet3 = Make<TTabSheet>(PageControl1, "TabSheet3");
    for (TTabSheet* page : {TabSheet1, TabSheet2, TabSheet3}) page->SetBounds(0, 0, PageWidth, PageHeight);

    // The captions stand in a row; where this system's face is wider than the one
    // the row was laid out for, each keeps clear of the one before it.
    auto label = [this](int left, int width, const AnsiString& caption) {
        TLabel* l = Make<TLabel>(TabSheet1);
        l->SetFont(13, true);
        l->SetFontPoints(10);
        l->SetCaption(caption);
        l->SetBounds(left, 8, width > 0 ? width : TextWidth(*l, caption) + 2, 17);
        return l;
    };
    constexpr int Gap = 6;
    Label2 = label(48, 0, "Sample time / frequency:");
    Label1 = label(std::max(224, Label2->Left() + Label2->Width() + Gap), 165, "");
    Label3 = label(std::max(460, Label1->Left() + Label1->Width() + Gap), 0, "Amplitude:");
    Label4 = label(std::max(536, Label3->Left() + Label3->Width() + Gap), 141, "");
    amplitudeLeft = Label3->Left();
    int widestTime = 0;
    for (const std::string& caption : TimeLabels) widestTime = std::max(widestTime, TextWidth(*Label1, caption));
    amplitudeClosest = Label1->Left() + widestTime + Gap;

    Image2 = Make<TImage>(TabSheet1);
    Image2->SetBounds(0, 36, 45, 293);

    ScrollBox1 = Make<TScrollBox>(TabSheet1);
    ScrollBox1->SetBounds(48, 32, 779, 413);
    ScrollBox1->SetAnchors(akLeft | akTop | akRight | akBottom);
    Image1 = Make<TImage>(ScrollBox1);
    CheckListBox1 = Make<TCheckListBox>(ScrollBox1);
    CheckListBox1->SetColumns(4);
    CheckListBox1->SetItemHeight(13);
    for (const char* item : {"0", "1", "2", "3", "6"}) CheckListBox1->Items->Add(item);

    Button6 = button(TabSheet1, "Clear", 0, 372, 45, 21);
    Button7 = button(TabSheet1, "All", 0, 392, 45, 21);
    Button1->SetHint("Load a wave file");
    Button2->SetHint("Save the waves as a wave file, a CSV table or a PNG picture");
    Button3->SetHint("Ask the board for a capture");
    Button4->SetHint("Receive the capture the board sends");
    Button5->SetHint("End the capture, or the wait for it");
    Button6->SetHint("Show no wave");
    Button7->SetHint("Show every wave, over the whole capture");
    LayOutPlot();

    Memo1 = Make<TMemo>(TabSheet2);
    Memo1->SetBounds(36, 36, 806, 390);
    Memo1->SetAnchors(akLeft | akTop | akRight | akBottom);
    PageControl1->SetActivePageIndex(0);

    OpenDialog1 = Make<TOpenDialog>();
    SaveDialog1 = Make<TSaveDialog>();
    // The wave file first, as the default; the table and the picture for other tools.
    SaveDialog1->Filter = "Wave file|*|CSV table (*.csv)|*.csv|PNG picture (*.png)|*.png";

    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
    Button5->OnClick = [this](TObject* s) { Button5Click(s); };
    Button6->OnClick = [this](TObject* s) { Button6Click(s); };
    Button7->OnClick = [this](TObject* s) { Button7Click(s); };
    CheckListBox1->OnClick = [this](TObject* s) { CheckListBox1Click(s); };
    Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState h, int x, int y) {
        Image1MouseDown(s, b, h, x, y);
    };
    Image1->OnMouseMove = [this](TObject* s, TShiftState h, int x, int y) { Image1MouseMove(s, h, x, y); };
    Image1->OnMouseWheel = [this](TObject* s, TShiftState h, int d, int x, int y) { Image1MouseWheel(s, h, d, x, y); };
    Image1->OnDblClick = [this](TObject* s) { Image1DblClick(s); };
    Image1->OnResize = [this](TObject* s) { Image1Resize(s); };
    OnResize = [this](TObject* s) { FormResize(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TForm4::FormResize(TObject*) { LayOutPlot(); }

// The plot takes what the window grows beyond its design, as the window's own
// measure, so that at the design size it is the designed 768 × 333 whatever room
// this system's page control leaves; the wave list stays under it at its height.
// A window narrower than its design (a screen smaller than it) scrolls the plot,
// and the captions above it close up so that the amplitude's stays in sight.
void TForm4::LayOutPlot() {
    const int wider = std::max(0, Width() - DesignWidth), taller = std::max(0, Height() - DesignHeight);
    const int narrower = std::max(0, DesignWidth - Width());
    const int amplitude = std::max(amplitudeClosest, amplitudeLeft - narrower);
    Label4->SetBounds(amplitude + Label4->Left() - Label3->Left(), Label4->Top(), Label4->Width(), Label4->Height());
    Label3->SetBounds(amplitude, Label3->Top(), Label3->Width(), Label3->Height());
    Image1->SetBounds(1, 0, plot::Width + wider, plot::Height + taller);
    CheckListBox1->SetBounds(0, 336 + taller, 769 + wider, 72);
    Button6->SetBounds(0, 372 + taller, 45, 21);
    Button7->SetBounds(0, 392 + taller, 45, 21);
}

void TForm4::ShowInStatusBox(const AnsiString& text) {
    Edit1->SetText(text);
    const int room = ClientWidth() - Edit1->Left() - StatusGap - Button5->Width() - StatusGap;
    const int width = std::max(StatusWidth, std::min(Edit1->WidthFor(text), room));
    Edit1->SetBounds(Edit1->Left(), Edit1->Top(), width, Edit1->Height());
    Button5->SetBounds(Edit1->Left() + width + StatusGap, Button5->Top(), Button5->Width(), Button5->Height());
}

void TForm4::Button1Click(TObject*) { LoadCapture(); }
void TForm4::Button2Click(TObject*) { SaveCapture(); }

// A file that is not loaded says why in the status box; one of another first word
// also forgets the capture for "Save".
void TForm4::LoadCapture() {
    if (!OpenDialog1->Execute()) return;
    const AnsiString& name = OpenDialog1->FileName;
    FileProblem problem;
    switch (LoadWaveFile(name, Unit4.WaveCapture, &problem)) {
    case WaveFileResult::Loaded: RefreshWaveList(); break;
    case WaveFileResult::NotOpened: ShowInStatusBox("Can NOT load " + name + " (" + problem.text + ")"); break;
    case WaveFileResult::Refused:
        ShowInStatusBox("Can NOT load " + name + " (it is cut short or announces a negative size)");
        break;
    case WaveFileResult::NotACapture:
        ShowInStatusBox("Can NOT load " + name + " (it holds no capture: its first word is not 1)");
        break;
    }
}

// Every "Save" opens on the wave file; the table and the picture are chosen anew
// each time. Without a capture nothing is written, of any type, and the status box
// says so. A file is written whole or not at all; the status box says which, with
// the system's reason for a file that was not saved, whose old contents stay as
// they were.
void TForm4::SaveCapture() {
    SaveDialog1->FilterIndex = SaveAsWaveFile;
    if (!SaveDialog1->Execute()) return;
    if (Unit4.WaveCapture.Marker != 1) {
        ShowInStatusBox("not saved: there is no capture");
        return;
    }
    const AnsiString& name = SaveDialog1->FileName;
    std::string error;
    bool saved = false;
    switch (SaveDialog1->FilterIndex) {
    case SaveAsTable: saved = SaveWaveCsv(WithExtension(name, ".csv"), Unit4.WaveCapture, error); break;
    case SaveAsPicture: saved = SavePlotPicture(WithExtension(name, ".png"), error); break;
    case SaveAsWaveFile:
    default: saved = SaveWaveFile(name, Unit4.WaveCapture, error); break;
    }
    if (saved) ShowInStatusBox("saved");
    else if (!error.empty()) ShowInStatusBox("not saved: " + error);
}

void TForm4::RefreshWaveList() {
    const std::int32_t count = Unit4.WaveCapture.WaveCount;
    CheckListBox1->Items->Clear();
    CheckListBox1->SetColumns(count / 3 + 2);
    for (std::int32_t i = 0; i < count; ++i) CheckListBox1->Items->Add("wave" + std::to_string(i));
    CheckAllWaves();
}
