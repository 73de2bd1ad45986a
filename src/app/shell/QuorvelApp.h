// The program's own application object: the session and the four windows, made
// in the order the entry point makes them and ended together. A test makes a
// fresh one for a fresh program.
#pragma once

#include "app/session/Session.h"
#include "base/Strings.h"

class TQuorvelApp {
public:
    // The settings file is the executable's path with ".LOG", or the same name in the
    // user's folder (base/Places.h), unless named. A file beside an installed
    // program, which is not read, is said once in the text area.
    TQuorvelApp();
    explicit TQuorvelApp(const AnsiString& settingsFile, const AnsiString& ignoredFile = "");
    ~TQuorvelApp();
    TQuorvelApp(const TQuorvelApp&) = delete;
    TQuorvelApp& operator=(const TQuorvelApp&) = delete;

    Session session;
};
