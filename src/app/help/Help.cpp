// The help viewer.
//
// A page is loaded whenever its tab is chosen and, for the first page, whenever the
// window goes from hidden to shown; the tab "First" then comes to the front too, so
// the tab and the text always match. A missing file changes nothing: the area keeps
// what it showed, "Empty" before any page was loaded. The folder is looked for as
// base/Places.h says; one that is nowhere is said in the area, in place of a page.
#include "app/help/Help.h"

#include "base/Exception.h"
#include "base/Places.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

TFormOnFirstUse<TForm3> Form3;

namespace {

constexpr char HelpFolderName[] = "Help";
constexpr std::array<const char*, 3> PageFiles = {"first.txt", "common.txt", "settings.txt"};

// The tab strip's share of the window, at most.
constexpr int TabsMaxHeight = 33;

std::string HelpFolder() { return FindData(HelpFolderName, ProgramFolder(), true); }

}  // namespace

std::string HelpPagePath(int index) {
    const std::string found = HelpFolder();
    return (std::filesystem::path(found.empty() ? HelpFolderName : found) / PageFiles[static_cast<std::size_t>(index)])
        .string();
}

TForm3::TForm3() {
    SetCaption(" Help");
    SetDesignSize(681, 533, false);
    SetPosition(poScreenCenter);

    TabControl1 = Make<TTabControl>(this);
    for (const char* tab : {"First", "Common", "Settings"}) TabControl1->Tabs->Add(tab);
    TabControl1->SetTabIndex(0);

    Memo1 = Make<TMemo>(this);
    Memo1->SetReadOnly(true);
    Memo1->SetFontName("DejaVu Sans Mono");
    Memo1->SetFont(13, false);
    Memo1->SetScrollBars(ssNone);
    Memo1->SetWordWrap(true);
    Memo1->Lines->Add("Empty");

    TabControl1->OnChange = [this](TObject* s) { TabControl1Change(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    FormCreate(this);
}

void TForm3::FormCreate(TObject*) {
    TabControl1->SetBounds(0, 0, ClientWidth(), std::min(TabsMaxHeight, TabControl1->TabsHeight()));
    TabControl1->SetAlign(alTop);
    Memo1->SetAlign(alClient);
}

void TForm3::FormShow(TObject*) {
    TabControl1->SetTabIndex(0);
    LoadPage(0);
}

void TForm3::TabControl1Change(TObject*) {
    const int index = TabControl1->TabIndex();
    if (index >= 0 && index < static_cast<int>(PageFiles.size())) LoadPage(index);
}

void TForm3::LoadPage(int index) {
    if (HelpFolder().empty()) {
        Memo1->Clear();
        Memo1->Lines->Add("No help pages: the folder " + std::string(HelpFolderName) + " is " +
                          DataNotFoundText(HelpFolderName, ProgramFolder()) + ".");
        return;
    }
    const std::string path = HelpPagePath(index);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    // A file that is there but cannot be read is the standard error, and the text stays.
    const bool folder = std::filesystem::is_directory(path, ec);
    if (folder || !Memo1->Lines->LoadFromFile(path))
        throw Exception("Cannot open file \"" + path + "\". " + std::strerror(folder ? EISDIR : errno));
    Memo1->SetSelStart(0);
}
