// The help viewer: three pages of text, each read from a file in the folder Help
// (in the current directory, or where base/Places.h finds it), behind one strip of
// tabs. It is not modal: the main window goes on while it is open, and closing it
// only hides it.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <string>

class TForm3 : public TForm {
public:
    TForm3();

    TTabControl* TabControl1;  // "First", "Common", "Settings"
    TMemo* Memo1;              // the page's text

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void TabControl1Change(TObject* Sender);

private:
    void LoadPage(int index);
};
extern TFormOnFirstUse<TForm3> Form3;

// The file of page `index` (0 "First", 1 "Common", 2 "Settings") in the help folder
// that is found (relative when it is the current directory's), with the system's own
// folder separator.
std::string HelpPagePath(int index);
