// The real main window of a benchmark: offscreen, its port COM2 on the slave side
// of a pty, past the wait for the greeting, as a plain terminal.
#pragma once

#include "app/session/Settings.h"
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "platform/Forms.h"
#include "support/Pty.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

// After Application->Initialize; the settings file is gone again once the program
// has read it.
inline std::unique_ptr<TQuorvelApp> StartTerminalOnPty(const Pty& pty) {
    const std::string settings = SettingsFileName(Application->ExeName());
    std::ofstream(settings) << "[Ports]\nCOM2=" << pty.SlavePath() << "\n[General]\nQuitconfimation=0\n";
    auto quorvel = std::make_unique<TQuorvelApp>(settings);
    Form1->Show();
    Application->RunUntil([] { return Form1->session.Unit1.WaitMode == 1; }, 5000);
    Form1->Button4->Click();  // "Stop waiting": plain terminal from here on
    std::remove(settings.c_str());
    return quorvel;
}
