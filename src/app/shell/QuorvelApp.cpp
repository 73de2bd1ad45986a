#include "app/shell/QuorvelApp.h"

#include "app/help/Help.h"
#include "app/session/Settings.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"

TQuorvelApp::TQuorvelApp() : TQuorvelApp(SettingsFileName(Application->ExeName())) {}

TQuorvelApp::TQuorvelApp(const AnsiString& settingsFile) : session(TargetPort, settingsFile) {
    Application->CreateForm(Form1, session);
    Application->CreateForm(Form2, session);
    Application->CreateForm(Form3);
    Application->CreateForm(Form4, session);
}

TQuorvelApp::~TQuorvelApp() {
    delete Form4;
    delete Form3;
    delete Form2;
    delete Form1;
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Application->MainForm = nullptr;
}
