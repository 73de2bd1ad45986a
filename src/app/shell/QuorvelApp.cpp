#include "app/shell/QuorvelApp.h"

#include "app/help/Help.h"
#include "app/session/Settings.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"
#include "base/Places.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"

#include <cstdio>
#include <filesystem>

namespace {

// The file's place, with its folder made when that is the user's own, which may
// not be there yet; a folder that cannot be made is said at the first write.
AnsiString SettingsFileAtItsPlace() {
    const AnsiString file = SettingsPlace(SettingsFileName(Application->ExeName()));
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
    return file;
}

}  // namespace

TQuorvelApp::TQuorvelApp()
    : TQuorvelApp(SettingsFileAtItsPlace(), IgnoredSettingsFile(SettingsFileName(Application->ExeName()))) {}

TQuorvelApp::TQuorvelApp(const AnsiString& settingsFile, const AnsiString& ignoredFile)
    : session(TargetPort, settingsFile) {
    if (!ignoredFile.empty()) {
        const std::string note = IgnoredSettingsText(ignoredFile, settingsFile);
        std::fprintf(stderr, "quorvel: %s\n", note.c_str());
        session.NoteAtStart(note);
    }
    Application->CreateForm(Form1, session);
    Application->CreateForm(Form2, session);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4, session);
}

TQuorvelApp::~TQuorvelApp() {
    Form4.Reset();
    Form3.Reset();
    Form2.Reset();
    delete Form1;
    Form1 = nullptr;
    Application->MainForm = nullptr;
}
